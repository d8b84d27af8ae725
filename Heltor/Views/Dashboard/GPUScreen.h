#pragma once
#include <QWidget>

#include <optional>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/GPUPresenter.h"
#include "Heltor/Views/Dashboard/InfoPanel.h"
#include "Heltor/Views/Dashboard/MetricScreen.h"

namespace heltor {

// The GPU tab: utilisation now and lately, the GPU and its memory, the average over the chart,
// the temperature and the app using the most GPU time, above the app table sorted by GPU.
// Its side panel: InfoPanel.
const MetricScreenDescription& gpuScreen();

QWidget* makeGPUScreen(const ScreenContext& context);

}  // namespace heltor
