// Layers point down only: engine <- platform <- net <- core <- screens <- app.
// A source file may include headers of its own layer and the layers below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

int layerOf(const std::string& folder) {
    static const std::map<std::string, int> layers = {
        {"engine", 0}, {"platform", 1}, {"net", 2}, {"core", 3},
        {"screens", 4}, {"services", 4}, {"widgets", 4}, {"app", 5}};
    auto found = layers.find(folder);
    return found == layers.end() ? -1 : found->second;
}

}  // namespace

TEST(Layering, NoIncludePointsUpALayer) {
    const std::filesystem::path src = std::filesystem::path(MARIGOLD_SOURCE_DIR) / "src";
    const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/)");
    std::vector<std::string> upward;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".h" && ext != ".cpp") continue;
        ++files;
        const std::string folder = entry.path().lexically_relative(src).begin()->string();
        const int own = layerOf(folder);
        ASSERT_GE(own, 0) << "a source folder outside the layers: " << folder;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const int target = layerOf(match[1]);
            if (target > own)
                upward.push_back(entry.path().lexically_relative(src).string() + ":" + std::to_string(number) + " " + line);
        }
    }
    EXPECT_GT(files, 50);  // the walk found the sources
    EXPECT_TRUE(upward.empty()) << [&] {
        std::string all;
        for (auto& u : upward) all += u + "\n";
        return all;
    }();
}
