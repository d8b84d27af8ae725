#pragma once
#include <QWidget>

#include <vector>

#include "Heltor/App/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class FigureElement;
class LegendDot;
class Meter;
class TextLabel;

// The Startup Disk panel's figures.
struct StartupDiskContent {
    double usageRatio = 0;  // the used share, for the meter
    QString used;           // "412 GB"
    QString available;      // "88.5 GB": what the user can still write, as df counts it
    QString full;           // "82%"
    bool operator==(const StartupDiskContent&) const = default;
};

// Everything the Disk tab shows above its table, from the latest reading, scan and histories.
struct DiskScreenContent {
    HeroContent hero;
    std::vector<TileContent> tiles;
    StartupDiskContent startup;
};

DiskScreenContent presentDiskScreen(const DiskMetrics& disk, const std::vector<AppGroup>& groups,
                                    const MetricHistory& readHistory, const MetricHistory& writeHistory);

// The side panel of the Disk tab: how full the startup disk is.
class StartupDiskPanel final : public QWidget {
    Q_OBJECT
public:
    explicit StartupDiskPanel(QWidget* parent = nullptr);
    void setContent(const StartupDiskContent& content);
    Meter* meter() const { return meter_; }
    // "Used", "Available" and "Full", each read as one element with its figure as the value.
    FigureElement* used() const { return used_.element; }
    FigureElement* available() const { return available_.element; }
    FigureElement* full() const { return full_.element; }
    // What "Available" and the total leave out, under the figures.
    TextLabel* note() const { return note_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    struct Column {
        FigureElement* element = nullptr;
        TextLabel* figure = nullptr;
    };
    static Column makeColumn(QWidget* label, const QString& name, Qt::Alignment alignment);

    Meter* meter_;
    LegendDot* availableDot_ = nullptr;
    Column used_;
    Column available_;
    Column full_;
    TextLabel* note_;
};

// The Disk tab: the startup disk's free space, the read and write rates now and lately, how full
// the disk is, today's totals and the app writing the most, above the app table sorted by writes.
class DiskScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DiskScreen(const ScreenContext& context, QWidget* parent = nullptr);

    MetricScreenLayout* page() const { return page_; }
    StartupDiskPanel* startup() const { return startup_; }
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    void scheduleRefresh();

    ScreenContext context_;
    StartupDiskPanel* startup_;
    MetricScreenLayout* page_;
    bool refreshPending_ = false;
};

QWidget* makeDiskScreen(const ScreenContext& context);

}  // namespace heltor
