#pragma once
#include "Shared/HeltorTab.h"

namespace heltor {

// The one set of named colours that states and symbols are drawn in: the quick panel's cards,
// the desktop widgets and the main window's good, caution and critical. Plain sRGB data, so the
// widget executable can use them without the window's design system; each turns them into its
// own colour type.
namespace NamedColor {

// The platform's system colours.
inline constexpr SRGBColor green{0.204, 0.780, 0.349};
inline constexpr SRGBColor yellow{1.0, 0.8, 0.0};
inline constexpr SRGBColor orange{1.0, 0.584, 0.0};
inline constexpr SRGBColor red{1.0, 0.231, 0.188};
inline constexpr SRGBColor gray{0.557, 0.557, 0.576};
inline constexpr SRGBColor blue{0.0, 0.478, 1.0};
// The system blue on a dark surface, as the desktop widgets always are.
inline constexpr SRGBColor blueOnDark{10 / 255.0, 132 / 255.0, 1.0};

// The main window's states: softer than the system colours, against its panels.
inline constexpr SRGBColor good{0.30, 0.78, 0.45};
inline constexpr SRGBColor caution{0.98, 0.68, 0.22};
inline constexpr SRGBColor critical{0.98, 0.36, 0.33};

}  // namespace NamedColor
}  // namespace heltor
