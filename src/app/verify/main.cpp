// marigold-verify FILE: checks the dice of a recorded game (docs/fair-dice.md).
// Exit status: 0 every roll verified, 1 a roll did not match, 2 the file
// cannot be read or holds no proof.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/dice/record_check.h"
#include "engine/log.h"

namespace {

constexpr const char* kUsage =
    "usage: marigold-verify FILE\n"
    "Checks the dice of a recorded game against the seed the server revealed.\n"
    "Exit status: 0 verified, 1 a roll did not match, 2 unreadable or no proof.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The verdicts are printed below; the proof's own log lines would say them twice.
    engine::log::setSink([](engine::log::Level, std::string_view, std::string_view) {});
    const dice::RecordCheck check = dice::checkRecordFile(argv[1]);
    std::fputs(check.report().c_str(), check.outcome == dice::RecordCheck::Outcome::Unreadable ? stderr : stdout);
    return check.exitCode();
}
