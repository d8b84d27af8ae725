#pragma once
#include <QWidget>

#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/InfoPanel.h"
#include "Heltor/Views/Dashboard/MetricScreen.h"
#include "Heltor/Views/Presenters/NetworkPresenter.h"

namespace heltor {

// The Network tab: download and upload rates now and lately, the connection, what moved today
// and since boot, and the app downloading the most, above the app table sorted by traffic.
// Its side panel: InfoPanel.
const MetricScreenDescription& networkScreen();

QWidget* makeNetworkScreen(const ScreenContext& context);

}  // namespace heltor
