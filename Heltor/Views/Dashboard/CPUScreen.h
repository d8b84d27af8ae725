#pragma once
#include <QWidget>

#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/CPUPresenter.h"
#include "Heltor/Views/Dashboard/MetricScreen.h"
#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

class TextLabel;
class UnavailableNote;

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
// Its side panel: CoresPanel.
const MetricScreenDescription& cpuScreen();

QWidget* makeCPUScreen(const ScreenContext& context);

}  // namespace heltor
