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
// card and updates its parts in place from the hub. It is a Tab stop, ringed on its glass while it
// has the keyboard's focus, and for assistive technology a group named by its title and every
// figure it shows, in the order drawn ("CPU, 45%, User 20%, System 8%, …"), so the figures are
// heard as the keyboard reaches the card; its parts keep their own elements for a review, but
// those it hides for an absent reading, which leave the accessible tree with it.
class QuickPanelCard : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    QuickPanelCard(PopoverSection section, const QString& title, QWidget* parent = nullptr);
    PopoverSection section() const { return section_; }
    // Shows the hub's latest reading and histories.
    virtual void refresh(const AppState& state) = 0;
    const QString& title() const { return title_; }
    // The card's main figure, as drawn in its header.
    const QString& headline() const { return headline_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }

protected:
    void setHeadline(const QString& headline) { headline_ = headline; }
    // The figures as the card's name reads them after its title, in the order drawn: each with
    // what it is ("User 20%"); an empty one (not shown) is left out.
    void setFigures(const QStringList& figures);

private:
    PopoverSection section_;
    QString title_;
    QString headline_;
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
