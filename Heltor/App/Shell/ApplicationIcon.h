#pragma once
#include <array>
#include <string>

#include <QIcon>

namespace heltor {

// The application's icon is the logo mark: the window and the taskbar show it, and an icon
// theme carries it under this name beside the desktop entry.
inline constexpr const char* kApplicationIconName = "vexlor";
// The square sizes desktops ask for, in pixels.
inline constexpr std::array<int, 8> kApplicationIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon applicationIcon();

// Writes the icon into an icon theme's folder (such as ~/.local/share/icons/hicolor): a PNG for
// each size at <N>x<N>/apps/vexlor.png, and the drawing as scalable/apps/vexlor.svg. Each file
// is replaced atomically, readable by all. Returns errno of the first failure, 0 on success.
int writeApplicationIconFiles(const std::string& themeDirectory);

}  // namespace heltor
