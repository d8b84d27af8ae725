#pragma once
#include <QWidget>

#include "Heltor/State/ScreenContext.h"
#include "Shared/HeltorTab.h"

namespace heltor {

// Makes a tab's screen. A screen is made afresh each time its tab is shown and destroyed when
// another tab is, so it keeps no state across tab changes; it reads the hub and the services
// from the context, which outlive it. The caller takes ownership.
using ScreenFactory = QWidget* (*)(const ScreenContext& context);

// The factory of a tab's screen, from the one table in Screens.cpp.
ScreenFactory screenFactory(HeltorTab tab);

// The tab's screen.
QWidget* makeScreen(HeltorTab tab, const ScreenContext& context);

// Whether the tab's screen shows the app inspector: the Overview, the six metric tabs and
// Diagnosis. Their screens put their content inside an InspectorHost.
bool showsInspector(HeltorTab tab);

}  // namespace heltor
