#pragma once
#include <string_view>

namespace heltor {

// The folders of the operating system's own programs. A process running from one of them is
// part of the system, not an app or a loose program of the user. Plain text prefixes,
// case-sensitive.
bool isSystemPath(std::string_view path);

// The system folders that hold the programs everyone runs (/usr/bin, /bin): a shell, python, node.
// What the user runs from them is the user's own; what the system and the session's service
// manager run from them is the system's.
bool isSharedProgramPath(std::string_view path);

}  // namespace heltor
