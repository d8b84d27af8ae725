#pragma once
#include <QWidget>

#include <vector>

#include "Heltor/App/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/InfoPanel.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

// Everything the Network tab shows above its table, from the latest reading, scan and histories.
struct NetworkScreenContent {
    HeroContent hero;
    std::vector<InfoRow> connection;  // the Connection panel's rows, in order
    std::vector<TileContent> tiles;
    QString tableNote;
};

NetworkScreenContent presentNetworkScreen(const SystemMetrics& metrics, bool publicIPLookup,
                                          const std::vector<AppGroup>& groups, const MetricHistory& downRates,
                                          const MetricHistory& upRates);

// The Network tab: download and upload rates now and lately, the connection, what moved today
// and since boot, and the app downloading the most, above the app table sorted by traffic.
class NetworkScreen final : public QWidget {
    Q_OBJECT
public:
    explicit NetworkScreen(const ScreenContext& context, QWidget* parent = nullptr);

    MetricScreenLayout* page() const { return page_; }
    InfoPanel* connection() const { return connection_; }
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    void scheduleRefresh();
    NetworkScreenContent present() const;

    ScreenContext context_;
    InfoPanel* connection_;
    MetricScreenLayout* page_;
    bool refreshPending_ = false;
};

QWidget* makeNetworkScreen(const ScreenContext& context);

}  // namespace heltor
