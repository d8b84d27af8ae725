#pragma once
#include <QWidget>

#include <optional>
#include <vector>

#include "Heltor/App/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/InfoPanel.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Everything the GPU tab shows above its table, from the latest reading, scan and history.
struct GPUScreenContent {
    HeroContent hero;
    std::vector<InfoRow> graphics;  // the Graphics panel's rows, in order
    QString graphicsNote;
    std::vector<TileContent> tiles;
};

GPUScreenContent presentGPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& utilization);

// The mean of the history's finite values (fractions 0…1); none while it holds none.
std::optional<double> gpuAverage(const MetricHistory& history);

// The GPU tab: utilisation now and lately, the GPU and its memory, the average over the chart,
// the temperature and the app using the most GPU time, above the app table sorted by GPU.
class GPUScreen final : public QWidget {
    Q_OBJECT
public:
    explicit GPUScreen(const ScreenContext& context, QWidget* parent = nullptr);

    MetricScreenLayout* page() const { return page_; }
    InfoPanel* graphics() const { return graphics_; }
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    void scheduleRefresh();
    GPUScreenContent present() const;

    ScreenContext context_;
    InfoPanel* graphics_;
    MetricScreenLayout* page_;
    bool refreshPending_ = false;
};

QWidget* makeGPUScreen(const ScreenContext& context);

}  // namespace heltor
