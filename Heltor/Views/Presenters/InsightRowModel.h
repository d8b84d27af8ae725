#pragma once
#include <QColor>
#include <QString>

#include <optional>
#include <string>

#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Views/Presenters/AppIconCache.h"
#include "Shared/Date.h"
#include "Shared/HeltorTab.h"

namespace heltor {

class Processes;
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

}  // namespace heltor
