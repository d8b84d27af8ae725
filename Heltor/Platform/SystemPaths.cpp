#include "Heltor/Platform/SystemPaths.h"

namespace heltor {

bool isSystemPath(std::string_view path) {
    static constexpr std::string_view prefixes[] = {
        "/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/libexec/", "/bin/", "/sbin/", "/lib/",
    };
    for (const auto prefix : prefixes) {
        if (path.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

}  // namespace heltor
