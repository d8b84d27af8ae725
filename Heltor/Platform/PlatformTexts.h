#pragma once
#include <string_view>

namespace heltor {

// The few texts that name a macOS gesture, tool or call, as this platform says them. Every
// other text is shown exactly as written; a key binding's label is Qt's native text for it
// (KeyboardShortcut::nativeText), which is not listed here.
//
// | written                                                           | shown here
// | "Vexlor Quick Panel · Option-click to toggle the full dashboard"  | "... · Middle-click ..."
//   (Qt reports no modifier keys with a tray click; the middle button is the second gesture)
std::string_view platformText(std::string_view text);

}  // namespace heltor
