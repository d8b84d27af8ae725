#pragma once
#include <QWidget>

#include <chrono>
#include <vector>

#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Popover/QuickPanelModel.h"
#include "Shared/SystemMetrics.h"

class QVBoxLayout;

namespace heltor {

class AppState;
class SegmentedControl;
class TextLabel;

// One of the quick panel's cards: the thin widget over its presenter. It draws its own glass
// card and updates its parts in place from the hub. For assistive technology it is a group
// named by its title whose value is its main figure.
class QuickPanelCard : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    QuickPanelCard(PopoverSection section, const QString& title, QWidget* parent = nullptr);
    PopoverSection section() const { return section_; }
    // Shows the hub's latest reading and histories.
    virtual void refresh(const AppState& state) = 0;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleValueText() const override { return value_; }

protected:
    void setAccessibleValue(const QString& value);

private:
    PopoverSection section_;
    QString value_;
};

// The card of a section, showing the hub's state.
QuickPanelCard* makeQuickPanelCard(PopoverSection section, AppState& state);

// The top five apps by CPU or memory. While the panel is open it asks the hub for a scan at once
// and again `pause` after each has finished; the loop ends with the card, and a scan that
// finishes after the card has gone schedules nothing.
class TopProcessesCardView final : public QuickPanelCard {
    Q_OBJECT
public:
    explicit TopProcessesCardView(AppState& state, std::chrono::milliseconds pause = std::chrono::seconds(3),
                                  QWidget* parent = nullptr);
    void refresh(const AppState& state) override;

    QuickPanel::TopMetric shownMetric() const { return metric_; }
    SegmentedControl* picker() const { return picker_; }
    // The rows as shown: name and value.
    std::vector<QuickPanel::TopProcessRow> shownRows() const { return shown_.rows; }

private:
    void refreshLoop();

    AppState& state_;
    std::chrono::milliseconds pause_;
    QuickPanel::TopMetric metric_ = QuickPanel::TopMetric::cpu;
    SegmentedControl* picker_;
    TextLabel* gathering_;
    QVBoxLayout* list_;
    // Read as one element: the app's name, its figure as the value.
    struct Row {
        FigureElement* box;
        TextLabel* name;
        TextLabel* value;
        QWidget* widget() const { return box; }
    };
    RowPool<Row> rows_;
    QuickPanel::TopProcessesCard shown_;
};

}  // namespace heltor
