#pragma once
#include <string>
#include <string_view>

namespace heltor {

// The user's home folder: $HOME when it is an absolute path; the password database's entry for
// the real uid only when $HOME is unset (or empty or relative, which no program could use). A
// trailing "/" removed unless the home is "/" itself. Empty when neither gives one.
std::string homeFolder();

// `path` with the home folder shown as "~": only when it is the home folder or lies under it
// ("/home/al" does not shorten "/home/alice/src"). A home of "/" or "" shortens nothing.
std::string abbreviateHome(std::string_view path, std::string_view home);

// Whether `path` lies strictly below the home folder (never for a home of "/" or "").
bool isUnderHome(std::string_view path, std::string_view home);

}  // namespace heltor
