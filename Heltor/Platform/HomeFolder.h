#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heltor {

// The user's home folder and the folders the XDG base-directory variables name: every rule for
// where the user's files go is written here, each folder with its own fallback order. An XDG
// variable counts only when it holds an absolute path; unset, empty and relative ones are ignored.

// The user's home folder: $HOME when it is an absolute path; the password database's entry for
// the real uid only when $HOME is unset (or empty or relative, which no program could use). A
// trailing "/" removed unless the home is "/" itself. Empty when neither gives one.
std::string homeFolder();

// `path` with the home folder shown as "~": only when it is the home folder or lies under it
// ("/home/al" does not shorten "/home/alice/src"). A home of "/" or "" shortens nothing.
std::string abbreviateHome(std::string_view path, std::string_view home);

// Whether `path` lies strictly below the home folder (never for a home of "/" or "").
bool isUnderHome(std::string_view path, std::string_view home);

// The rule every folder variable follows: `value` when it is an absolute path, else `underHome`
// in `home`; empty when neither is known. For callers that hold the variables themselves.
std::string folderFromVariable(std::string_view value, std::string_view home, std::string_view underHome);

// The session's runtime folder, $XDG_RUNTIME_DIR (a per-user tmpfs); nothing stands in for it.
std::optional<std::string> runtimeFolder();

// $XDG_CONFIG_HOME, else <home>/.config. Empty when neither is known.
std::string configHome();

// The absolute folders of $XDG_CONFIG_DIRS, most important first; /etc/xdg when it names none.
std::vector<std::string> configDirs();

// $XDG_CACHE_HOME, else <home>/.cache. Empty when neither is known.
std::string cacheHome();

// $XDG_DATA_HOME, else <home>/.local/share for a `home` other than "" and "/". Empty otherwise.
std::string dataHome(std::string_view home);

// The application-support folder: $XDG_DATA_HOME/Vexlor, else <home>/.local/share/Vexlor.
// Empty when neither the variable nor a home folder is known.
std::string applicationSupportDirectory();

}  // namespace heltor
