/*
 * Turns the command line into a configuration and runs the application with it, ending early with
 * status 0 for help and 2 when no configuration comes out.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/config.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = app::parseCommandLine(args, MARIGOLD_SOURCE_ASSETS);
    if (parsed.helpShown) {
        std::fputs(app::usage().c_str(), stdout);
        return 0;
    }
    if (!parsed.config) {
        std::fprintf(stderr, "marigold: %s\n%s", parsed.error.c_str(), app::usage().c_str());
        return 2;
    }
    app::App application(std::move(*parsed.config));
    return application.run();
}
