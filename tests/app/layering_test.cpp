// Layers point down only: engine <- platform <- net <- core <- screens <- app.
// A source file may include headers of its own layer and the layers below it;
// a screen folder includes no other screen folder (screens/common neither),
// and no two file pairs (a.h/a.cpp, b.h/b.cpp) include each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

int layerOf(const std::string& folder) {
    static const std::map<std::string, int> layers = {{"engine", 0}, {"platform", 1}, {"net", 2},
                                                      {"core", 3},   {"screens", 4},  {"app", 5}};
    auto found = layers.find(folder);
    return found == layers.end() ? -1 : found->second;
}

struct Include {
    std::string from;    // the including file, relative to src/
    std::string target;  // the included header, relative to src/
    int line = 0;
};

std::vector<Include> projectIncludes(int* files = nullptr) {
    const std::filesystem::path src = std::filesystem::path(MARIGOLD_SOURCE_DIR) / "src";
    const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+/[^"]+)\")");
    std::vector<Include> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".h" && ext != ".cpp") continue;
        if (files) ++*files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (std::regex_search(line, match, include))
                all.push_back({entry.path().lexically_relative(src).generic_string(), match[1], number});
        }
    }
    return all;
}

std::string firstFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// "screens/lobby/dashboard_ui.cpp" -> "lobby"; "" outside screens/.
std::string screenFolder(const std::string& path) {
    if (firstFolder(path) != "screens") return {};
    const std::string rest = path.substr(path.find('/') + 1);
    const auto slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

// A file pair: the path without its extension.
std::string pairOf(const std::string& path) { return path.substr(0, path.rfind('.')); }

std::string lines(const std::vector<std::string>& all) {
    std::string out;
    for (const auto& l : all) out += l + "\n";
    return out;
}

}  // namespace

TEST(Layering, NoIncludePointsUpALayer) {
    int files = 0;
    std::vector<std::string> upward;
    for (const Include& inc : projectIncludes(&files)) {
        const int own = layerOf(firstFolder(inc.from));
        ASSERT_GE(own, 0) << "a source folder outside the layers: " << inc.from;
        if (layerOf(firstFolder(inc.target)) > own) upward.push_back(inc.from + ":" + std::to_string(inc.line) + " " + inc.target);
    }
    EXPECT_GT(files, 50);  // the walk found the sources
    EXPECT_TRUE(upward.empty()) << lines(upward);
}

TEST(Layering, NoScreenFolderIncludesAnother) {
    std::vector<std::string> sideways;
    for (const Include& inc : projectIncludes()) {
        const std::string own = screenFolder(inc.from), target = screenFolder(inc.target);
        if (own.empty() || target.empty() || own == target) continue;
        sideways.push_back(inc.from + ":" + std::to_string(inc.line) + " " + inc.target);
    }
    EXPECT_TRUE(sideways.empty()) << lines(sideways);
}

TEST(Layering, NoTwoFilePairsIncludeEachOther) {
    // Pair a depends on pair b when a.h or a.cpp includes b.h.
    std::map<std::string, std::set<std::string>> dependsOn;
    for (const Include& inc : projectIncludes()) {
        const std::string from = pairOf(inc.from), to = pairOf(inc.target);
        if (from != to) dependsOn[from].insert(to);
    }
    // Every pair that reaches itself again lies on a cycle; each cycle is reported once by its path.
    std::vector<std::string> cycles;
    std::set<std::string> reported;
    for (const auto& [start, _] : dependsOn) {
        std::vector<std::string> path{start};
        std::set<std::string> seen{start};
        std::function<bool(const std::string&)> walk = [&](const std::string& at) {
            auto found = dependsOn.find(at);
            if (found == dependsOn.end()) return false;
            for (const auto& next : found->second) {
                if (next == start) {
                    std::string text;
                    for (const auto& p : path) text += p + " -> ";
                    cycles.push_back(text + start);
                    return true;
                }
                if (!seen.insert(next).second) continue;
                path.push_back(next);
                if (walk(next)) return true;
                path.pop_back();
            }
            return false;
        };
        if (reported.contains(start)) continue;
        if (walk(start))
            for (const auto& p : path) reported.insert(p);
    }
    EXPECT_TRUE(cycles.empty()) << lines(cycles);
}
