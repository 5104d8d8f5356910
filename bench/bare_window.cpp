// The floor for the client's start-up and its idle frames: a bare SDL window
// of the game's size that clears and presents, nothing else.
//
//   bare_window [--renderer software|gpu] [--seconds S]
//
// Prints "first frame drawn (N KiB resident)" on stderr after its first
// present, as the client logs it (bench/startup.py times both by that line),
// then presents at 60 frames a second for S seconds (0: quits at once).
#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    bool software = true;
    double seconds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--renderer") software = std::string_view(argv[i + 1]) != "gpu";
        else if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
        else return std::fprintf(stderr, "bare_window: unknown option %s\n", argv[i]), 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 450, 800,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* renderer = SDL_CreateRenderer(
        window, -1, software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
    auto frame = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_SetRenderDrawColor(renderer, 20, 60, 40, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
    };
    frame();
    std::fprintf(stderr, "first frame drawn (%ld KiB resident)\n", residentKiB());
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::microseconds(16667);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (auto next = Clock::now() + interval; Clock::now() < end; next += interval) {
        std::this_thread::sleep_until(next);
        frame();
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
