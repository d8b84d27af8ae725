/*
 * Sorts program paths by their leading folder, comparing text only: links and ".." are not
 * resolved, so callers pass an absolute, already resolved path.
 */
#include "Heltor/Platform/SystemPaths.h"

namespace heltor {

namespace {

template <std::size_t N>
bool startsWithAny(std::string_view path, const std::string_view (&prefixes)[N]) {
    for (const auto prefix : prefixes) {
        // The prefixes end in a slash, so "/usr/binary" does not match "/usr/bin/"; a path shorter
        // than the prefix just compares unequal.
        if (path.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

}  // namespace

bool isSystemPath(std::string_view path) {
    static constexpr std::string_view prefixes[] = {
        "/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/libexec/", "/bin/", "/sbin/", "/lib/",
    };
    return startsWithAny(path, prefixes);
}

bool isSharedProgramPath(std::string_view path) {
    static constexpr std::string_view prefixes[] = {"/usr/bin/", "/bin/"};
    return startsWithAny(path, prefixes);
}

}  // namespace heltor
