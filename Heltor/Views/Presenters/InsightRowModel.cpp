/*
 * Turns an insight, the running app it concerns (if any) and the current time into the finished
 * texts and icons of one row. A caller can get the app from runningApp and pass it to
 * insightRowModel, which takes its title from insightTitle. Nothing is kept between calls.
 */
#include "Heltor/Views/Presenters/InsightRowModel.h"

#include <QStringList>

#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/State/Processes.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

}  // namespace

// The result points into the state's own group list, so use it before that list changes.
const AppGroup* runningApp(const Processes& processes, const std::optional<std::string>& id) {
    if (!id) return nullptr;
    for (const AppGroup& group : processes.appGroups()) {
        if (group.id == *id) return &group;
    }
    return nullptr;
}

QString insightTitle(const Insight& insight) {
    const QString title = qtext(sanitizeForDisplay(insight.title));
    if (insight.subjectName && !insight.subjectName->empty()) {
        const QString name = qtext(sanitizeForDisplay(*insight.subjectName));
        // The space makes the name match as a whole word: "Mail" matches "Mail uses" but not
        // "Mailbox grows". Both texts are cleaned first, so altered characters still compare
        // equal.
        if (title.startsWith(name + u' ')) return PlainText::isolated(name) + title.mid(name.size());
    }
    return title;
}

InsightRowModel insightRowModel(const Insight& insight, const AppGroup* app, Date now) {
    InsightRowModel m;
    m.insightID = insight.id;
    m.tab = insight.tab();
    m.symbol = std::string(m.tab.sfSymbol());
    m.symbolTint = Tints::tint(m.tab);
    // Without an app both fields stay empty, and the symbol and tint set above stand in.
    if (app) {
        m.app = AppIconQuery::of(*app);
        m.appID = app->id;
    }
    m.title = insightTitle(insight);
    if (insight.occurrences >= 2) m.repeats = QString::number(insight.occurrences) + QChar(0x00D7);
    m.detail = qtext(insight.detail);
    m.ongoing = insight.isActive;
    m.status = m.ongoing ? QStringLiteral("Ongoing") : QStringLiteral("Resolved");
    m.time = qtext(Display::relative(insight.lastSeen, now));
    // Joined from finished fields, so it must come after them.
    m.accessibleName = spokenParts({m.title, m.detail, m.status, m.time});
    m.accessibleHint = QStringLiteral("Opens the related app or metric details.");
    return m;
}

}  // namespace heltor
