#pragma once
#include <QColor>
#include <QString>

#include <optional>
#include <string>

#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Views/Components/AppIconCache.h"
#include "Heltor/Views/Design/Controls.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

namespace heltor {

class AppIconView;
class Processes;
class Selection;
class StatusPill;
class SymbolView;
class TextLabel;
struct AppGroup;

// What one insight row shows and where it leads, as of one moment.
struct InsightRowModel {
    std::string insightID;
    // The app's icon while the app runs; otherwise the tab's symbol in the tab's tint.
    std::optional<AppIconQuery> app;
    std::string symbol;
    QColor symbolTint;
    QString title;
    std::optional<QString> repeats;  // "2×" from the second occurrence on
    QString detail;
    bool ongoing = true;
    QString status;  // "Ongoing" or "Resolved"
    QString time;    // when it was last seen, relative to now
    QString accessibleName;
    QString accessibleHint;
    // What a click opens: the tab, and the app's inspector while the app runs.
    std::optional<std::string> appID;
    HeltorTab tab = HeltorTab::overview;

    bool operator==(const InsightRowModel&) const = default;
};

// The group of the state's latest scan with this id, without copying it (its processes come
// with it); none for no id or one the scan does not hold.
const AppGroup* runningApp(const Processes& processes, const std::optional<std::string>& id);

// An insight's title as every screen shows it: cleaned, and the name of its app, which the
// title begins with, isolated (PlainText::isolated). The record itself keeps no marks.
QString insightTitle(const Insight& insight);

// The row of an insight at `now`; `app` is the running group the insight is about, none for a
// finding about the whole computer or an app that has ended.
InsightRowModel insightRowModel(const Insight& insight, const AppGroup* app, Date now);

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
