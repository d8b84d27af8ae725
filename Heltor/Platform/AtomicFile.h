#pragma once
#include <string>
#include <string_view>

namespace heltor {

// Replaces a file atomically: a temporary file in the same folder, created with `mode`
// (never changed afterwards), written, flushed to disk and renamed over the target. On any
// failure the previous file stays as it was and errno is returned (0 on success).
int writeFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

// Creates a folder and its missing parents with `mode`. Returns errno, 0 on success.
int createDirectories(const std::string& path, unsigned mode = 0700);

// The user's home folder: $HOME when it is absolute, else the password database's entry.
// Empty when neither is known.
std::string homeDirectory();

// The application-support folder: $XDG_DATA_HOME/Vexlor, else ~/.local/share/Vexlor.
// Empty when neither the variable nor a home folder is known.
std::string applicationSupportDirectory();

}  // namespace heltor
