#pragma once
// The address of a profile picture on the image server, from the picture path
// the server sends ("pp" of the sign-in reply and of a seat).
#include <optional>
#include <string>
#include <string_view>

// The path behind `base`: the escaped "http:\/\/" prefix and every backslash
// removed, then everything but unreserved characters, '/' and well-formed %XX
// escapes percent-encoded (so a space becomes %20 and a path cannot add a
// query). Nothing for an empty path, a "." or ".." segment, or a result that
// is not an http(s) address.
std::optional<std::string> pictureAddress(std::string_view base, std::string_view path);
