#include "platform/curl_api.h"

#include <SDL2/SDL_loadso.h>
#include <SDL2/SDL_error.h>

#include <string>
#include <type_traits>

#include "engine/log.h"

namespace platform {
namespace {

CurlApi load() {
    CurlApi api;
    void* lib = SDL_LoadObject("libcurl.so.4");
    if (!lib) {
        engine::log::error("http", std::string("cannot load libcurl: ") + SDL_GetError());
        return api;
    }
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(lib, name));
        if (!fn) {
            engine::log::error("http", std::string("libcurl has no ") + name);
            all = false;
        }
    };
    get(api.global_init, "curl_global_init");
    get(api.easy_strerror, "curl_easy_strerror");
    get(api.easy_init, "curl_easy_init");
    get(api.easy_setopt, "curl_easy_setopt");
    get(api.easy_getinfo, "curl_easy_getinfo");
    get(api.easy_perform, "curl_easy_perform");
    get(api.easy_cleanup, "curl_easy_cleanup");
    get(api.slist_append, "curl_slist_append");
    get(api.slist_free_all, "curl_slist_free_all");
    get(api.multi_init, "curl_multi_init");
    get(api.multi_add_handle, "curl_multi_add_handle");
    get(api.multi_remove_handle, "curl_multi_remove_handle");
    get(api.multi_perform, "curl_multi_perform");
    get(api.multi_info_read, "curl_multi_info_read");
    get(api.multi_poll, "curl_multi_poll");
    get(api.multi_wakeup, "curl_multi_wakeup");
    get(api.multi_cleanup, "curl_multi_cleanup");
    api.ok = all;
    if (all) {
        // Before any handle exists (curl's global start is not thread-safe; this runs once, under the static's guard).
        const CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) engine::log::error("http", std::string("curl_global_init: ") + api.easy_strerror(rc));
    }
    return api;
}

}  // namespace

const CurlApi& curlApi() {
    static const CurlApi api = load();
    return api;
}

}  // namespace platform
