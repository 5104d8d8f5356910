#pragma once
// libcurl, loaded the first time a request or a stream needs it rather than
// linked: it and the two dozen libraries it brings (GnuTLS, Kerberos, LDAP,
// SSH ...) would otherwise be mapped and relocated before the first frame.
#define CURL_DISABLE_TYPECHECK  // calls go through the pointers below
#include <curl/curl.h>

namespace platform {

struct CurlApi {
    CURLcode (*global_init)(long) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
    CURLMcode (*multi_wakeup)(CURLM*) = nullptr;
    CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
    bool ok = false;  // every function was found; false means no http (and a log line, once)
};

// Loaded once, by the first caller on any thread; the library stays for the process's life.
const CurlApi& curlApi();

}  // namespace platform
