#include "app/display_connection.h"

// Kept in a file of its own: SDL_syswm.h brings Xlib's macros (None, Bool, Status ...).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace app {

int displayConnectionFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!window) return -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return -1;
#endif
}

}  // namespace app
