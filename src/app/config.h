#pragma once
// The values a game engine's editor would set on the scene: addresses, the
// cipher's key strings, switches. They come from assets/config/default.json,
// then a --config file laid over it (keys it names replace the defaults, objects
// merge), then the command-line flags.
//
// An address that starts with "/" is a page of the game server: it is resolved
// against the server's address (after --server), so one setting moves them all,
// while an absolute address (a --config file's own) stays as it is.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

struct WindowConfig {
    std::string title = "Marigold";
    int width = 450;
    int height = 800;
    std::string renderer = "auto";  // auto, software or gpu: what draws the window
};

struct AppConfig {
    std::string server = "Local";  // Local, Dev or Live: picks the entry of the address lists
    std::vector<std::string> serverUrls;
    std::vector<std::string> uploadImgpaths;
    std::string internetCheckUrl;
    std::string caFile;
    bool encrypt = false;
    std::string encKeyString, encIvString;
    bool debugLog = false;
    std::string storeUrl, privacyUrl, depositUrl, facebookLoginBase, graphBase;
    std::string analyticsEndpoint, attributionEndpoint;
    int analyticsCheckStatus = 0;  // what the analytics dependency check reports; 0 is available
    WindowConfig window;

    // From the command line only.
    std::optional<std::string> serverOverride;  // --server: replaces the selected address
    std::filesystem::path dataDir;               // --data-dir, else the settings' default folder
    std::optional<std::filesystem::path> cacheDir;  // --cache-dir, else the user's cache folder
    std::optional<std::string> deviceId;         // --device-id
    std::filesystem::path assetsDir;             // --assets, else the built-in assets folder
    bool headless = false;                       // --headless
    bool control = false;                        // --control
    bool handClock = false;                      // --hand-clock: time moves only on "advance"
    std::optional<std::filesystem::path> screenshot;  // --screenshot FILE: draw, save, quit
    double screenshotAfter = 0.5;                // --screenshot-after SECONDS
    std::optional<std::filesystem::path> replay;  // --replay FILE: plays a game record, with no connection

    int serverIndex() const;            // 0 Local, 1 Dev, 2 Live
    std::string selectedServerUrl() const;
    // The game server of server choice `index` (0-2): --server for the selected one, else serverUrls.
    std::string serverUrlAt(std::size_t index) const;
    nlohmann::json toJson() const;      // for snapshots; secrets are left out
};

struct ParseResult {
    std::optional<AppConfig> config;
    std::string error;        // set when the command line or a config file is wrong
    bool helpShown = false;   // --help: print usage and leave
};

// Reads the defaults from `assetsDir`/config/default.json (or the --assets folder).
ParseResult parseCommandLine(const std::vector<std::string>& args, const std::filesystem::path& builtInAssets);
std::string usage();

// Lays `overlay` over `base`: objects merge key by key, anything else replaces.
void mergeJson(nlohmann::json& base, const nlohmann::json& overlay);
// Fills the editor values from JSON; unknown keys are ignored, wrongly typed ones are an error.
bool applyJson(AppConfig& config, const nlohmann::json& json, std::string& error);
// Resolves the addresses that start with "/" against the game server they belong to: the
// reachability probe and the pages (store, privacy, deposit, social login, graph) against the
// selected server, each picture base against the server of its own index. False, with the error,
// when the selected server's address is not an http, https, ws or wss address with a host.
bool resolveServerAddresses(AppConfig& config, std::string& error);
// "scheme://host[:port]" of an http, https, ws or wss address, as a web page of that server
// is reached (ws becomes http, wss https); nothing for anything else.
std::optional<std::string> webOrigin(std::string_view url);

}  // namespace app
