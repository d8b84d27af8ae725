#pragma once
#include <QWidget>

#include "Heltor/App/State/ScreenServices.h"
#include "Shared/HeltorTab.h"

namespace heltor {

// Makes a tab's screen. A screen is made afresh each time its tab is shown and destroyed when
// another tab is, so it keeps no state across tab changes; it reads the hub and the services
// from the context, which outlive it. The caller takes ownership.
using ScreenFactory = QWidget* (*)(const ScreenContext& context);

// The factory of a tab's screen, from the one table in Screens.cpp; none while the tab has no
// screen yet.
ScreenFactory screenFactory(HeltorTab tab);

// The tab's screen, or a stand-in naming the tab while it has none (inside an InspectorHost on
// the tabs whose screens show the app inspector).
QWidget* makeScreen(HeltorTab tab, const ScreenContext& context);

// Whether the tab's screen shows the app inspector: the Overview, the six metric tabs and
// Diagnosis. Their screens put their content inside an InspectorHost.
bool showsInspector(HeltorTab tab);

// The main window's content (MainWindowView), made each time the window is shown.
QWidget* makeMainWindowContent(const ScreenContext& context);

// What a tab shows until its screen is built: the tab's symbol and title.
class TabStandIn final : public QWidget {
    Q_OBJECT
public:
    explicit TabStandIn(HeltorTab tab, QWidget* parent = nullptr);
    HeltorTab tab() const { return tab_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HeltorTab tab_;
};

}  // namespace heltor
