// Layers point down only: engine <- platform <- net <- core <- screens <- app.
// A source file may include headers of its own layer and the layers below it;
// a screen folder includes no other screen folder (screens/common excepted).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
        if (own.empty() || target.empty() || target == "common" || own == target) continue;
        sideways.push_back(inc.from + ":" + std::to_string(inc.line) + " " + inc.target);
    }
    EXPECT_TRUE(sideways.empty()) << lines(sideways);
}
