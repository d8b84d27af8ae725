#pragma once
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "Heltor/Views/Presenters/OverviewPresenters.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Divider.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/RowPool.h"

class QVBoxLayout;

// The Overview's panels. Each is made once with the screen and keeps its children: a refresh
// hands them the presenter's new values, so only what changed is redrawn.
namespace heltor {

class AppIconView;
class AppState;
class InsightRow;
class Sparkline;
class TimeSeriesChart;

// The verdict line: "System status", the headline, the key readings and "Updated n s ago",
// whose number alone moves once a second.
class StatusHeadline final : public QWidget {
    Q_OBJECT
public:
    explicit StatusHeadline(AppState& state, QWidget* parent = nullptr);
    void refresh();
    // The once-a-second step: the "Updated" text and nothing else.
    void tick();

    TextLabel* titleLabel() const { return title_; }
    TextLabel* summaryLabel() const { return summary_; }
    TextLabel* updatedLabel() const { return updated_; }
    const QTimer& timer() const { return timer_; }

private:
    AppState& state_;
    TextLabel* title_;
    TextLabel* summary_;
    TextLabel* updated_;
    QTimer timer_;
};

// The most pressing finding, with the app concerned and one button to where it can be dealt with.
class PrimaryInsightPanel final : public Panel {
    Q_OBJECT
public:
    explicit PrimaryInsightPanel(AppState& state, QWidget* parent = nullptr);
    void setInsight(const Insight& insight);
    void setModel(const overview::PrimaryInsightModel& model);
    const overview::PrimaryInsightModel& model() const { return model_; }

    ProminentButton* actionButton() const { return action_; }
    TextLabel* titleLabel() const { return title_; }
    TextLabel* detailLabel() const { return detail_; }

private:
    void act();

    AppState& state_;
    overview::PrimaryInsightModel model_;
    IconTile* tile_;
    TextLabel* title_;
    TextLabel* detail_;
    QWidget* chip_;
    AppIconView* chipIcon_;
    TextLabel* chipName_;
    TextLabel* chipFigure_;
    QWidget* evidenceRow_;
    RowPool<TextLabel> evidence_;
    ProminentButton* action_;
    TextLabel* since_;
};

// One domain's block: its value, three statistics and a sparkline, on the panel surface; the
// whole block opens the domain's tab.
class OverviewBlock final : public ClickableBlock {
    Q_OBJECT
public:
    OverviewBlock(AppState& state, HeltorTab tab, QWidget* parent = nullptr);
    void setModel(const overview::OverviewBlockModel& model);
    const overview::OverviewBlockModel& model() const { return model_; }
    HeltorTab tab() const { return tab_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppState& state_;
    HeltorTab tab_;
    overview::OverviewBlockModel model_;
    TextLabel* label_;
    BigValue* value_;
    StatusPill* badge_;
    std::array<TextLabel*, 3> statNames_{};
    std::array<TextLabel*, 3> statValues_{};
    Sparkline* sparkline_;
};

// The six blocks in three columns: CPU, Memory, GPU over Disk, Network, Battery.
class MetricGrid final : public QWidget {
    Q_OBJECT
public:
    explicit MetricGrid(AppState& state, QWidget* parent = nullptr);
    void refresh();
    const std::array<OverviewBlock*, 6>& blocks() const { return blocks_; }

private:
    AppState& state_;
    std::array<OverviewBlock*, 6> blocks_{};
};

// The active findings and those of the last day, at most four, with a way to all of them.
class WorthALook final : public QWidget {
    Q_OBJECT
public:
    explicit WorthALook(AppState& state, QWidget* parent = nullptr);
    void refresh(Date now);

    // The rows shown, in order.
    std::vector<InsightRow*> rows() const;
    LinkButton* showAllButton() const { return showAll_; }
    QWidget* emptyState() const { return empty_; }

private:
    AppState& state_;
    LinkButton* showAll_;
    // A row and the line above it (hidden above the first).
    struct Line {
        Divider* divider;
        InsightRow* row;
        bool first = false;
        void setVisible(bool shown);
        std::array<QWidget*, 2> widgets() const;
    };
    QVBoxLayout* rowStack_;
    RowPool<Line> rows_;
    QWidget* empty_;
};

// One app whose memory moved in the last hour; opens its inspector on the Memory tab.
class MoverRow final : public ClickableRow {
    Q_OBJECT
public:
    explicit MoverRow(AppState& state, QWidget* parent = nullptr);
    void setModel(const overview::MoverRowModel& model);
    const overview::MoverRowModel& model() const { return model_; }

private:
    AppState& state_;
    overview::MoverRowModel model_;
    AppIconView* icon_;
    TextLabel* name_;
    TextLabel* change_;
    TextLabel* since_;
};

// The last hour of CPU and memory, and the apps whose memory moved the most.
class WhatChangedPanel final : public Panel {
    Q_OBJECT
public:
    explicit WhatChangedPanel(AppState& state, QWidget* parent = nullptr);
    void refreshChart(Date now);
    void refreshMovers();

    TimeSeriesChart* chart() const { return chart_; }
    TextLabel* captionLabel() const { return caption_; }
    std::span<MoverRow* const> rows() const { return rows_.rows(); }
    TextLabel* emptyText() const { return empty_; }
    LinkButton* historyButton() const { return history_; }

private:
    AppState& state_;
    LinkButton* history_;
    TextLabel* caption_;
    TimeSeriesChart* chart_;
    QVBoxLayout* moverStack_;
    RowPool<MoverRow> rows_;
    TextLabel* empty_;
};

// One of the biggest consumers; opens its inspector on the row's tab.
class ConsumerRow final : public ClickableRow {
    Q_OBJECT
public:
    explicit ConsumerRow(AppState& state, QWidget* parent = nullptr);
    void setModel(const overview::ConsumerRowModel& model);
    const overview::ConsumerRowModel& model() const { return model_; }
    Meter* meter() const { return meter_; }

private:
    AppState& state_;
    overview::ConsumerRowModel model_;
    AppIconView* icon_;
    TextLabel* name_;
    Meter* meter_;
    TextLabel* value_;
};

// The five apps using the most memory and the five using the most CPU now.
class TopConsumersPanel final : public Panel {
    Q_OBJECT
public:
    explicit TopConsumersPanel(AppState& state, QWidget* parent = nullptr);
    void refresh();

    std::span<ConsumerRow* const> memoryRows() const { return memory_.rows(); }
    std::span<ConsumerRow* const> cpuRows() const { return cpu_.rows(); }
    TextLabel* processCountLabel() const { return count_; }

private:
    AppState& state_;
    std::function<ConsumerRow*(std::size_t)> makeRow(TextLabel* heading);

    TextLabel* count_;
    QVBoxLayout* column_;
    // Each list's rows go below its heading.
    TextLabel* memoryHeading_;
    TextLabel* cpuHeading_;
    RowPool<ConsumerRow> memory_;
    RowPool<ConsumerRow> cpu_;
};

}  // namespace heltor
