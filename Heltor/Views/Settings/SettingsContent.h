#pragma once
#include <QWidget>

#include "Heltor/App/State/ScreenServices.h"

namespace heltor {

// The Settings window's content, made each time the window opens.
QWidget* makeSettingsContent(const ScreenContext& context);

}  // namespace heltor
