#pragma once
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Presenters/InsightRowModel.h"

namespace heltor {

class AppIconView;
class Selection;
class StatusPill;
class SymbolView;
class TextLabel;

// One insight as a single clickable line: icon, title and detail, status, when last seen. It
// draws no background or divider of its own; the list around it does. A click opens the
// insight's tab, and for a running app its inspector (Selection::inspect). Lists keep their rows
// and hand them new insights, so a redraw changes only what changed.
class InsightRow final : public ClickableRow {
    Q_OBJECT
public:
    InsightRow(const Processes& processes, Selection& selection, QWidget* parent = nullptr);

    // Shows the insight as of `now`, its app looked up in the state's latest scan.
    void setInsight(const Insight& insight, Date now);
    void setModel(const InsightRowModel& model);
    const InsightRowModel& model() const { return model_; }

private:
    void open();

    const Processes& processes_;
    Selection& selection_;
    InsightRowModel model_;
    AppIconView* appIcon_;
    SymbolView* symbol_;
    TextLabel* title_;
    TextLabel* repeats_;
    TextLabel* detail_;
    StatusPill* status_;
    TextLabel* time_;
};

}  // namespace heltor
