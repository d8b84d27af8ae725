// A process's /proc/PID/cgroup text, and a unit name alone: any bytes give an app unit or none;
// an app unit's ids are never empty and are valid UTF-8 (they name apps on screen), and the unit
// found in a cgroup path is one component of it.
#include "FuzzSupport.h"
#include "Heltor/Platform/DesktopEntries.h"

namespace {
void checkUnit(const heltor::AppUnit& u) {
    FUZZ_CHECK(!u.appID.empty() && !u.fullID.empty() && !u.unit.empty());
    FUZZ_CHECK(fuzz::isValidUTF8(u.appID) && fuzz::isValidUTF8(u.fullID));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    if (const auto unit = heltor::parseAppUnitFromCgroup(text)) {
        checkUnit(*unit);
        FUZZ_CHECK(text.find(unit->unit) != std::string_view::npos && unit->unit.find('/') == std::string::npos);
    }
    if (const auto unit = heltor::parseAppUnitName(text)) checkUnit(*unit);
    return 0;
}
