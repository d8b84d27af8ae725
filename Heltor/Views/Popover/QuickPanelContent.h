#pragma once
#include <QWidget>

#include "Heltor/State/ScreenContext.h"

namespace heltor {

// The quick panel's content, made each time the panel opens and deleted when it closes. It is
// drawn over the panel's glass: what it leaves unpainted shows the glass.
QWidget* makeQuickPanelContent(const ScreenContext& context);

}  // namespace heltor
