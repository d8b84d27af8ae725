#pragma once
#include <QTimer>
#include <QWidget>

#include "Heltor/State/ScreenContext.h"

class QScrollArea;
class QVBoxLayout;

namespace heltor {

class MetricGrid;
class PrimaryInsightPanel;
class StatusHeadline;
class TopConsumersPanel;
class WhatChangedPanel;
class WorthALook;

// The Overview tab: the status headline, the most pressing finding, the six metric blocks, the
// findings worth a look, what changed in the last hour and what uses the most now, in one
// scrolling column at most 1240 points wide. Each change of the state marks the panels that
// read it; they are redrawn once, together, when the main thread is next free.
class OverviewScreen final : public QWidget {
    Q_OBJECT
public:
    explicit OverviewScreen(const ScreenContext& context, QWidget* parent = nullptr);

    StatusHeadline* headline() const { return headline_; }
    PrimaryInsightPanel* primaryInsight() const { return primary_; }
    MetricGrid* metricGrid() const { return grid_; }
    WorthALook* worthALook() const { return worth_; }
    WhatChangedPanel* whatChanged() const { return changed_; }
    TopConsumersPanel* topConsumers() const { return consumers_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* column() const { return column_; }

    static constexpr int kColumnWidth = 1240;
    static constexpr int kInset = 24;

    // Redraws the marked panels now rather than when the main thread is next free.
    void refreshNow();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    enum Part : unsigned {
        headlinePart = 1u << 0,
        primaryPart = 1u << 1,
        gridPart = 1u << 2,
        worthPart = 1u << 3,
        chartPart = 1u << 4,
        moversPart = 1u << 5,
        consumersPart = 1u << 6,
        allParts = (1u << 7) - 1,
    };
    void mark(unsigned parts);
    void refresh(unsigned parts);

    ScreenContext context_;
    QScrollArea* scroll_;
    QWidget* page_;
    QWidget* column_;
    StatusHeadline* headline_;
    PrimaryInsightPanel* primary_;
    MetricGrid* grid_;
    WorthALook* worth_;
    WhatChangedPanel* changed_;
    TopConsumersPanel* consumers_;
    unsigned dirty_ = 0;
    QTimer pending_;
};

// The Overview inside the inspector's host, which lays an inspected app's panel over it.
QWidget* makeOverviewScreen(const ScreenContext& context);

}  // namespace heltor
