#pragma once
#include <QString>

#include <functional>
#include <vector>

#include "Heltor/Views/Presenters/DiagnosisPresenters.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/RowPool.h"

class QGridLayout;
class QPushButton;

namespace heltor {

// One health finding on a panel: its severity, title and subtitle, the What / Who / Changed /
// Evidence rows, and a button that leads to where it can be acted on. For assistive technology
// it is a list item named by its title whose value is its severity; its texts and button stay
// reachable inside it.
class FindingCard final : public Panel, public AccessibleContent {
    Q_OBJECT
public:
    explicit FindingCard(QWidget* parent = nullptr);

    // Updates the card in place; only what changed is redrawn.
    void setView(const FindingCardView& view);
    const FindingCardView& view() const { return view_; }
    QPushButton* button() const { return button_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
    QString accessibleValueText() const override { return view_.severityName; }

signals:
    void opened();

private:
    void setRows(const std::vector<FindingRow>& rows);

    FindingCardView view_;
    TextLabel* severity_;
    TextLabel* title_;
    TextLabel* subtitle_;
    QPushButton* button_;
    QGridLayout* grid_;
    // A row of the grid: its label and its value.
    struct Line {
        TextLabel* label;
        TextLabel* value;
        void setVisible(bool shown);
    };
    RowPool<Line> rows_;
};

}  // namespace heltor
