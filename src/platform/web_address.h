#pragma once
#include <string_view>

namespace platform {

// True for an absolute http:// or https:// address with a host and nothing
// but printable ASCII: the only addresses we fetch or hand to a browser.
bool isWebAddress(std::string_view url);

}  // namespace platform
