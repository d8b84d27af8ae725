#pragma once
#include <QWidget>

#include "Heltor/App/State/ScreenServices.h"

namespace heltor {

// The screens of the Sound and Bluetooth tabs: each view in a vertical scroll area, padded 20 on
// every side inside it, pinned to the top.
QWidget* makeSoundTab(const ScreenContext& context);
QWidget* makeBluetoothTab(const ScreenContext& context);

// `content` (taken over) in such a scroll area, named for assistive technology.
QWidget* inPaddedScrollArea(QWidget* content, const QString& name);

}  // namespace heltor
