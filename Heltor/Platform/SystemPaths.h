#pragma once
#include <string_view>

namespace heltor {

// The folders of the operating system's own programs. A process running from one of them is
// part of the system, not an app or a loose program of the user. Plain text prefixes,
// case-sensitive.
bool isSystemPath(std::string_view path);

}  // namespace heltor
