#include "Heltor/Views/Dashboard/Screens.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Heltor/App/State/AppState.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Dashboard/BatteryScreen.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Dashboard/DeveloperScreen.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisScreen.h"
#include "Heltor/Views/Dashboard/DiskScreen.h"
#include "Heltor/Views/Dashboard/GPUScreen.h"
#include "Heltor/Views/Dashboard/HistoryScreen.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "Heltor/Views/Dashboard/MemoryScreen.h"
#include "Heltor/Views/Dashboard/NetworkScreen.h"
#include "Heltor/Views/Dashboard/Overview/OverviewScreen.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Dashboard/SecondaryTabs.h"

namespace heltor {

ScreenFactory screenFactory(HeltorTab tab) {
    // A tab's screen plugs in here, one line each: `case HeltorTab::cpu: return &makeCPUScreen;`.
    switch (tab) {
        case HeltorTab::overview: return &makeOverviewScreen;
        case HeltorTab::cpu: return &makeCPUScreen;
        case HeltorTab::history: return &makeHistoryScreen;
        case HeltorTab::developer: return &makeDeveloperScreen;
        case HeltorTab::diagnosis: return &makeDiagnosisScreen;
        case HeltorTab::memory: return &makeMemoryScreen;
        case HeltorTab::disk: return &makeDiskScreen;
        case HeltorTab::network: return &makeNetworkScreen;
        case HeltorTab::gpu: return &makeGPUScreen;
        case HeltorTab::battery: return &makeBatteryScreen;
        case HeltorTab::sound: return &makeSoundTab;
        case HeltorTab::bluetooth: return &makeBluetoothTab;
    }
    return nullptr;
}

QWidget* makeScreen(HeltorTab tab, const ScreenContext& context) {
    if (const ScreenFactory make = screenFactory(tab)) {
        if (QWidget* screen = make(context)) return screen;
    }
    // Until its screen is built, a tab that will show the inspector shows it over its stand-in.
    if (showsInspector(tab)) return new InspectorHost(context, new TabStandIn(tab));
    return new TabStandIn(tab);
}

bool showsInspector(HeltorTab tab) {
    return tab == HeltorTab::overview || tab == HeltorTab::diagnosis || tab.hasAppTable();
}

QWidget* makeMainWindowContent(const ScreenContext& context) { return new MainWindowView(context); }

// ---- TabStandIn -------------------------------------------------------------------------------

namespace {
QString titleOf(HeltorTab tab) {
    const std::string_view raw = tab.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}
}  // namespace

TabStandIn::TabStandIn(HeltorTab tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    setObjectName(QStringLiteral("TabStandIn"));
    setAccessibleName(titleOf(tab));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyState(tab.sfSymbol(), titleOf(tab), QString(), this));
}

void TabStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

}  // namespace heltor
