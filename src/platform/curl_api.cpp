/*
 * Finds libcurl's functions at run time, fills one table of pointers with them and runs curl's
 * global start on first use. Callers reach the table through curlApi() and must test ok before
 * calling through a pointer, since a missing library or function leaves it false. The table does
 * not change once built, so threads read it without a lock.
 */
#include "platform/curl_api.h"


#include <string>

#include "engine/library_loader.h"
#include "engine/log.h"

namespace platform {
namespace {

CurlApi load() {
    CurlApi api;
    engine::LibraryLoader lib("libcurl.so.4", "libcurl", "http");
    // The pointers start null and ok starts false, so the early return is already the full answer
    // for a system without libcurl.
    if (!lib.opened()) return api;
    lib.get(api.global_init, "curl_global_init");
    lib.get(api.easy_strerror, "curl_easy_strerror");
    lib.get(api.easy_init, "curl_easy_init");
    lib.get(api.easy_setopt, "curl_easy_setopt");
    lib.get(api.easy_getinfo, "curl_easy_getinfo");
    lib.get(api.easy_perform, "curl_easy_perform");
    lib.get(api.easy_cleanup, "curl_easy_cleanup");
    lib.get(api.slist_append, "curl_slist_append");
    lib.get(api.slist_free_all, "curl_slist_free_all");
    lib.get(api.multi_init, "curl_multi_init");
    lib.get(api.multi_add_handle, "curl_multi_add_handle");
    lib.get(api.multi_remove_handle, "curl_multi_remove_handle");
    lib.get(api.multi_perform, "curl_multi_perform");
    lib.get(api.multi_info_read, "curl_multi_info_read");
    lib.get(api.multi_poll, "curl_multi_poll");
    lib.get(api.multi_wakeup, "curl_multi_wakeup");
    lib.get(api.multi_cleanup, "curl_multi_cleanup");
    api.ok = lib.complete();
    if (api.ok) {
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
