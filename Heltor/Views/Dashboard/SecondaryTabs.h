#pragma once
#include <QWidget>

#include "Heltor/State/ScreenContext.h"

namespace heltor {

// The screens of the Sound and Bluetooth tabs. They do not scroll by themselves: the main window
// puts each in a vertical scroll area padded 20.
QWidget* makeSoundTab(const ScreenContext& context);
QWidget* makeBluetoothTab(const ScreenContext& context);

}  // namespace heltor
