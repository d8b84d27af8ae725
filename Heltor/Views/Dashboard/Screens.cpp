/*
 * Chooses the function that builds a tab's screen and calls it. The lookup in screenFactory()
 * makes nothing itself; makeScreen() runs the factory it finds, so each call yields a new widget.
 * showsInspector() is a separate test, not derived from the table, and has to be kept in step with
 * it by hand.
 */
#include "Heltor/Views/Dashboard/Screens.h"

#include "Heltor/Views/Dashboard/BatteryScreen.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Dashboard/DeveloperScreen.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisScreen.h"
#include "Heltor/Views/Dashboard/DiskScreen.h"
#include "Heltor/Views/Dashboard/GPUScreen.h"
#include "Heltor/Views/Dashboard/HistoryScreen.h"
#include "Heltor/Views/Dashboard/MemoryScreen.h"
#include "Heltor/Views/Dashboard/NetworkScreen.h"
#include "Heltor/Views/Dashboard/Overview/OverviewScreen.h"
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
    // Reached by a tab that has no case above; callers must expect null.
    return nullptr;
}

QWidget* makeScreen(HeltorTab tab, const ScreenContext& context) {
    const ScreenFactory make = screenFactory(tab);
    // A tab without a factory gets a blank widget, so the caller has something to show and own
    // either way.
    return make ? make(context) : new QWidget;
}

bool showsInspector(HeltorTab tab) {
    // Overview and Diagnosis are named here because hasAppTable() is not relied on to cover them.
    return tab == HeltorTab::overview || tab == HeltorTab::diagnosis || tab.hasAppTable();
}

}  // namespace heltor
