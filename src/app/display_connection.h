#pragma once
// The descriptor of the window's display connection, so the frame loop can
// wait on it beside the network's sockets instead of in SDL's own wait.
struct SDL_Window;

namespace app {

// The X11 connection's descriptor; -1 under any other video driver.
int displayConnectionFd(SDL_Window* window);

}  // namespace app
