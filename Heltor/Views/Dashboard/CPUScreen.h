#pragma once
#include <QWidget>

#include <vector>

#include "Heltor/App/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class TextLabel;
class UnavailableNote;

// One core's column in the cores panel.
struct CoreColumn {
    int64_t id = 0;
    bool isPerformance = false;
    double usage = 0;
    QString help;  // "Core 3 (performance): 42%"
    bool operator==(const CoreColumn&) const = default;
};

struct CoresContent {
    std::vector<CoreColumn> cores;  // none: the panel shows its note instead
    QString split;                  // "4 efficiency · 8 performance"
};

// Everything the CPU tab shows above its table, from the latest reading, scan and histories.
struct CPUScreenContent {
    HeroContent hero;
    std::vector<TileContent> tiles;
    CoresContent cores;
};

CPUScreenContent presentCPUScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                  const MetricHistory& totalHistory, const MetricHistory& userHistory);

// The cores' load as bars side by side, each over its "P" or "E".
class CoreBars final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit CoreBars(QWidget* parent = nullptr);
    void setCores(std::vector<CoreColumn> cores);
    const std::vector<CoreColumn>& cores() const { return cores_; }
    // The column under a point; -1 between and beside them.
    int coreAt(const QPoint& point) const;

    QSize minimumSizeHint() const override { return {40, 40}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }
    QString accessibleValueText() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    QRectF columnRect(std::size_t i) const;
    std::vector<CoreColumn> cores_;
};

// The side panel of the CPU tab: each core's load, or a note while there are no per-core figures.
class CoresPanel final : public QWidget {
    Q_OBJECT
public:
    explicit CoresPanel(QWidget* parent = nullptr);
    void setContent(const CoresContent& content);
    CoreBars* bars() const { return bars_; }
    UnavailableNote* note() const { return note_; }
    TextLabel* split() const { return split_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* barsBlock_;
    QWidget* noteBlock_;
    CoreBars* bars_;
    TextLabel* split_;
    UnavailableNote* note_;
};

// The CPU tab: how busy the processor is now and lately, each core, the user and system split,
// the load, the temperature and the busiest app, above the app table sorted by CPU.
class CPUScreen final : public QWidget {
    Q_OBJECT
public:
    explicit CPUScreen(const ScreenContext& context, QWidget* parent = nullptr);

    MetricScreenLayout* page() const { return page_; }
    CoresPanel* cores() const { return cores_; }
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    void scheduleRefresh();

    ScreenContext context_;
    CoresPanel* cores_;
    MetricScreenLayout* page_;
    bool refreshPending_ = false;
};

QWidget* makeCPUScreen(const ScreenContext& context);

}  // namespace heltor
