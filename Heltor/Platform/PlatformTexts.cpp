#include "Heltor/Platform/PlatformTexts.h"

#include <array>
#include <utility>

namespace heltor {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kTexts{{
    {"Vexlor Quick Panel · Option-click to toggle the full dashboard",
     "Vexlor Quick Panel · Middle-click to toggle the full dashboard"},
}};

}  // namespace

std::string_view platformText(std::string_view text) {
    for (const auto& [written, shown] : kTexts) {
        if (written == text) return shown;
    }
    return text;
}

}  // namespace heltor
