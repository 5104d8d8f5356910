/*
 * Turns the command line and the JSON settings into one AppConfig, or into an error text.
 * parseCommandLine drives the rest: it reads the options, loads the defaults from the assets
 * directory, merges the optional second file over them and copies the known keys into the config.
 * Options that also exist as JSON keys are laid on after that, so the command line wins. Last,
 * page addresses written as bare paths are joined to the chosen game server, which needs the
 * server choice and its override to be settled by then. The first failure ends the work.
 */
#include "app/config.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace app {

namespace {

using nlohmann::json;

// The parser is told not to throw, so malformed text comes back as a discarded value. An array or
// a bare value is refused too, which lets the callers rely on an object. `error` is written only
// on failure.
std::optional<json> readJsonFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    json parsed = json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        error = file.string() + " is not a JSON object";
        return std::nullopt;
    }
    return parsed;
}

// An absent key counts as success and leaves `out` as it was, so the value already in the config
// serves as the default. A key that is present but cannot be converted fails, for example null
// where a string is wanted.
template <class T>
bool take(const json& j, const char* key, T& out, std::string& error) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const json::exception&) {
        error = std::string("config key \"") + key + "\" has the wrong type";
        return false;
    }
}

}  // namespace

// Recurses only where both sides are objects; anything else, arrays included, is replaced whole. A
// window of width 800 and height 600 overlaid with just width 1024 keeps its height, but a
// one-entry "serverUrls" drops every default entry. A null in the overlay is stored as null and
// does not remove the key.
void mergeJson(json& base, const json& overlay) {
    if (!base.is_object() || !overlay.is_object()) {
        base = overlay;
        return;
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        if (base.contains(it.key())) mergeJson(base[it.key()], it.value());
        else base[it.key()] = it.value();
    }
}

// The && chain stops at the first bad key, so `error` names that one. Keys before it are already
// written by then: after a false return, `c` is partly filled and should be dropped. Keys not
// named here are ignored.
bool applyJson(AppConfig& c, const json& j, std::string& error) {
    bool ok = take(j, "server", c.server, error) && take(j, "serverUrls", c.serverUrls, error) &&
              take(j, "uploadImgpaths", c.uploadImgpaths, error) &&
              take(j, "internetCheckUrl", c.internetCheckUrl, error) && take(j, "caFile", c.caFile, error) &&
              take(j, "encrypt", c.encrypt, error) && take(j, "encKeyString", c.encKeyString, error) &&
              take(j, "encIvString", c.encIvString, error) && take(j, "debugLog", c.debugLog, error) &&
              take(j, "storeUrl", c.storeUrl, error) && take(j, "privacyUrl", c.privacyUrl, error) &&
              take(j, "depositUrl", c.depositUrl, error) && take(j, "facebookLoginBase", c.facebookLoginBase, error) &&
              take(j, "graphBase", c.graphBase, error) && take(j, "analyticsEndpoint", c.analyticsEndpoint, error) &&
              take(j, "attributionEndpoint", c.attributionEndpoint, error) &&
              take(j, "analyticsCheckStatus", c.analyticsCheckStatus, error);
    if (!ok) return false;
    if (auto w = j.find("window"); w != j.end() && w->is_object()) {
        ok = take(*w, "title", c.window.title, error) && take(*w, "width", c.window.width, error) &&
             take(*w, "height", c.window.height, error) && take(*w, "renderer", c.window.renderer, error);
        if (!ok) return false;
    }
    // This tests the value now in `c`, not the JSON, so a value left from before the call is
    // checked as well.
    if (c.window.renderer != "auto" && c.window.renderer != "software" && c.window.renderer != "gpu") {
        error = "config key \"window.renderer\" must be auto, software or gpu, not \"" + c.window.renderer + "\"";
        return false;
    }
    // serverIndex() maps any unknown name to 0, so without this check a misspelt "Live" would
    // quietly select the Local server.
    if (c.server != "Local" && c.server != "Dev" && c.server != "Live") {
        error = "config key \"server\" must be Local, Dev or Live, not \"" + c.server + "\"";
        return false;
    }
    return true;
}

std::optional<std::string> webOrigin(std::string_view url) {
    static constexpr std::pair<std::string_view, std::string_view> kSchemes[] = {
        {"https://", "https://"}, {"http://", "http://"}, {"wss://", "https://"}, {"ws://", "http://"}};
    for (const auto& [scheme, page] : kSchemes) {
        if (url.size() < scheme.size()) continue;
        bool same = true;
        // Only the address is lowered, so the table's schemes must stay in lower case. The cast
        // matters because tolower is undefined for negative char values.
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
        if (!same) continue;
        const std::string_view rest = url.substr(scheme.size());
        // With no path, query or fragment the search gives npos, and substr then takes the whole
        // rest.
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        // Refuses an empty host, a port without a host, and a user name before the host.
        if (authority.empty() || authority.front() == ':' || authority.find('@') != std::string_view::npos)
            return std::nullopt;
        // Spaces, control characters, backslashes and non-ASCII bytes are refused, so an
        // international host name has to be given in its ASCII form.
        for (char ch : authority) {
            const auto u = static_cast<unsigned char>(ch);
            if (u <= 0x20 || u >= 0x7F || ch == '\\') return std::nullopt;
        }
        return std::string(page) + std::string(authority);
    }
    return std::nullopt;
}

namespace {

// A page of the game server: "/path", not "//host/path" (which would name another host).
bool onTheServer(const std::string& address) { return address.size() >= 1 && address[0] == '/' && address.rfind("//", 0) != 0; }

}  // namespace

bool resolveServerAddresses(AppConfig& c, std::string& error) {
    const std::string selected = c.selectedServerUrl();
    const auto origin = webOrigin(selected);
    if (!origin) {
        error = "the game server's address \"" + selected + "\" is not an http, https, ws or wss address with a host";
        return false;
    }
    for (std::string* page : {&c.internetCheckUrl, &c.storeUrl, &c.privacyUrl, &c.depositUrl, &c.facebookLoginBase,
                              &c.graphBase})
        if (onTheServer(*page)) *page = *origin + *page;
    // Each picture base belongs to the server of the same choice; one without a usable server stays as written.
    for (std::size_t i = 0; i < c.uploadImgpaths.size(); ++i) {
        if (!onTheServer(c.uploadImgpaths[i])) continue;
        // serverUrlAt() applies the override to the selected index only: with "Dev" selected and
        // --server given, entry 1 moves to the new host while 0 and 2 keep their own.
        if (auto base = webOrigin(c.serverUrlAt(i))) c.uploadImgpaths[i] = *base + c.uploadImgpaths[i];
    }
    return true;
}

// These numbers are positions in serverUrls and uploadImgpaths, so both lists must be written in
// the order Local, Dev, Live.
int AppConfig::serverIndex() const {
    if (server == "Dev") return 1;
    if (server == "Live") return 2;
    return 0;
}

std::string AppConfig::selectedServerUrl() const { return serverUrlAt(static_cast<std::size_t>(serverIndex())); }

// An index past the list gives an empty string, which webOrigin() refuses, so a list that is too
// short ends in an error message and not in an out-of-range read.
std::string AppConfig::serverUrlAt(std::size_t index) const {
    if (serverOverride && index == static_cast<std::size_t>(serverIndex())) return *serverOverride;
    return index < serverUrls.size() ? serverUrls[index] : std::string();
}

// Not the inverse of applyJson(): it holds a selection of the fields, and "serverUrl" is the
// single address in use, override included.
json AppConfig::toJson() const {
    return json{{"server", server},
                {"serverUrl", selectedServerUrl()},
                {"internetCheckUrl", internetCheckUrl},
                {"encrypt", encrypt},
                {"debugLog", debugLog},
                {"dataDir", dataDir.string()},
                {"headless", headless},
                {"handClock", handClock}};
}

std::string usage() {
    return "usage: marigold [options]\n"
           "  --config FILE        lay the values of FILE over assets/config/default.json\n"
           "  --server URL         talk to this game server instead of the configured one; its pages\n"
           "                       (probe, pictures, store, privacy...) move with it\n"
           "  --data-dir DIR       keep stored settings in DIR (default $XDG_CONFIG_HOME/marigold)\n"
           "  --cache-dir DIR      keep rasterised art in DIR (default $XDG_CACHE_HOME/marigold/rasters)\n"
           "  --device-id ID       use ID as the device's unique identifier\n"
           "  --assets DIR         read assets from DIR\n"
           "  --headless           no window and no sound\n"
           "  --renderer NAME      auto (the default), software or gpu: what draws the window\n"
           "  --control            read control commands on stdin, write events on stdout\n"
           "  --hand-clock         time moves only when a control command advances it\n"
           "  --screenshot FILE    save the first screen as a PNG and quit\n"
           "  --screenshot-after S seconds to run before the screenshot (default 0.5)\n"
           "  --debug-log          write every request and message to the log\n"
           "  --replay FILE        play the game record FILE on the table (no server needed)\n"
           "  --help               show this text\n";
}

// `config` in the result is set only on full success; otherwise `error` or `helpShown` tells why
// it is missing. Help returns at once, before later arguments or any file are looked at.
ParseResult parseCommandLine(const std::vector<std::string>& args, const std::filesystem::path& builtInAssets) {
    ParseResult result;
    AppConfig config;
    config.assetsDir = builtInAssets;
    std::optional<std::filesystem::path> configFile;
    // Kept apart from `config`, because applyJson() would overwrite it with the file's value; the
    // same holds for the renderer.
    bool debugFlag = false;
    std::optional<std::string> rendererFlag;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and moves `i` past it, so the loop does not read it as an
        // option. "--config --headless" is reported as a missing value, while a single dash, as in
        // "-1", is accepted.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                result.error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            result.helpShown = true;
            return result;
        } else if (arg == "--headless") config.headless = true;
        else if (arg == "--control") config.control = true;
        else if (arg == "--hand-clock") config.handClock = true;
        else if (arg == "--debug-log") debugFlag = true;
        else if (arg == "--config") { if (!value(v)) return result; configFile = v; }
        else if (arg == "--renderer") { if (!value(v)) return result; rendererFlag = v; }
        else if (arg == "--server") { if (!value(v)) return result; config.serverOverride = v; }
        else if (arg == "--data-dir") { if (!value(v)) return result; config.dataDir = v; }
        else if (arg == "--cache-dir") { if (!value(v)) return result; config.cacheDir = v; }
        else if (arg == "--device-id") { if (!value(v)) return result; config.deviceId = v; }
        else if (arg == "--assets") { if (!value(v)) return result; config.assetsDir = v; }
        else if (arg == "--screenshot") { if (!value(v)) return result; config.screenshot = v; }
        else if (arg == "--replay") { if (!value(v)) return result; config.replay = v; }
        else if (arg == "--screenshot-after") {
            if (!value(v)) return result;
            try {
                config.screenshotAfter = std::stod(v);
            } catch (const std::exception&) {
                // stod throws both for text that is no number and for one out of range; either
                // ends here.
                result.error = "--screenshot-after needs a number of seconds";
                return result;
            }
        } else {
            result.error = "unknown option " + arg;
            return result;
        }
    }

    std::string error;
    // Read after the loop because --assets may stand anywhere on the command line. This file is
    // required, even when --config is given.
    auto defaults = readJsonFile(config.assetsDir / "config" / "default.json", error);
    if (!defaults) {
        result.error = error;
        return result;
    }
    json merged = *defaults;
    if (configFile) {
        auto overlay = readJsonFile(*configFile, error);
        if (!overlay) {
            result.error = error;
            return result;
        }
        mergeJson(merged, *overlay);
    }
    if (!applyJson(config, merged, error)) {
        result.error = error;
        return result;
    }
    // The flag can only switch logging on; without it the file's value stands.
    if (debugFlag) config.debugLog = true;
    if (rendererFlag) {
        // applyJson() has already checked the file's renderer, so the option needs a check of its
        // own.
        if (*rendererFlag != "auto" && *rendererFlag != "software" && *rendererFlag != "gpu") {
            result.error = "--renderer must be auto, software or gpu";
            return result;
        }
        config.window.renderer = *rendererFlag;
    }
    if (!resolveServerAddresses(config, error)) {
        result.error = error;
        return result;
    }
    // An empty argument passes value(), so it is caught here; leaving the option out is fine.
    if (config.deviceId && config.deviceId->empty()) {
        result.error = "--device-id must not be empty";
        return result;
    }
    result.config = std::move(config);
    return result;
}

}  // namespace app
