/*
 * Turns a process row into what the table shows and offers for it: the cell of each column, its
 * text for assistive technology, a note on unmeasured figures and the context menu. processCell
 * decides text, bar and disclosure from the row's flags and the context, and accessibleCellText
 * builds on its result so that spoken and shown figures agree. The menu combines the row, as it
 * was shown, with the app group passed alongside it, and checks a process against that group
 * before it offers to stop it.
 */
#include "Heltor/Views/Presenters/ProcessTableCells.h"

#include <algorithm>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// unmeasuredFiguresNote spells this same dash out in its sentences, so a change here must be made
// there too.
const QString kNotMeasured = QStringLiteral("—");

QString rate(uint64_t bytesPerSecond) { return qtext(Formatters::formatBytesPerSec(bytesPerSecond)); }

// The base of the other figure cells: bar() and the process count start from it and then change
// what differs.
TableCell figure(const ProcessRow& row, QString text) {
    TableCell cell;
    cell.kind = TableCell::Kind::figure;
    cell.child = row.isChild;
    cell.text = std::move(text);
    return cell;
}

// A figure with a bar on app rows; process rows keep the bar cell's text place without one.
TableCell bar(const ProcessRow& row, QString text, double fraction, const ProcessCellContext& context) {
    TableCell cell = figure(row, std::move(text));
    cell.kind = TableCell::Kind::bar;
    if (!row.isChild) cell.fraction = fraction;
    cell.tint = Tints::tint(context.mode);
    return cell;
}

// The size test must come first: on a text shorter than the suffix the subtraction would wrap to a
// huge position.
bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Text and bar are worked out separately. A missing power figure prints the dash, while its stored
// 0 gives an empty bar, so no column needs a special bar for unmeasured values.
TableCell processCell(const ProcessRow& row, ProcessField column, const ProcessCellContext& context) {
    const BarScales& scales = context.scales;
    switch (column) {
        case ProcessField::name: {
            TableCell cell;
            cell.kind = TableCell::Kind::name;
            cell.child = row.isChild;
            cell.text = PlainText::shown(row.name);
            if (row.isChild) {
                if (row.pid) cell.pid = *row.pid;
            } else if (row.processCount >= 2) {
                // Goes by the process count: an app with a single process gets no disclosure, even
                // when a search lists that process under it.
                cell.disclosure = row.isUnfolded() ? Disclosure::expanded : Disclosure::collapsed;
            }
            return cell;
        }
        case ProcessField::write:
            return bar(row, row.hasDiskRates ? rate(row.write) : kNotMeasured, barFraction(static_cast<double>(row.write), scales.rate), context);
        case ProcessField::read:
            return figure(row, row.hasDiskRates ? rate(row.read) : kNotMeasured);
        case ProcessField::download:
            // The bar follows the figure whatever the flag says: without attribution it is 0.
            return bar(row, context.hasNetworkAttribution ? rate(row.download) : kNotMeasured,
                       barFraction(static_cast<double>(row.download), scales.rate), context);
        case ProcessField::upload:
            return figure(row, context.hasNetworkAttribution ? rate(row.upload) : kNotMeasured);
        case ProcessField::gpu:
            // GPU is measured against a fixed 100, not against the scan's scales: an app at 25
            // fills a quarter of the bar whatever the others use.
            return bar(row, context.hasGPUAttribution ? qtext(Display::cpu(row.gpu)) : kNotMeasured,
                       barFraction(row.gpu, 100), context);
        case ProcessField::power:
            return bar(row, row.hasPower ? qtext(Display::power(row.power)) : kNotMeasured,
                       barFraction(row.power, scales.energy), context);
        case ProcessField::wakeups:
            // Rounded to whole wake-ups, so 12.6 reads "13/s" and a small but real 0.4 reads
            // "0/s".
            return figure(row, row.hasWakeups ? QString::asprintf("%.0f/s", row.wakeups) : kNotMeasured);
        case ProcessField::cpu: {
            const QString text = qtext(Display::cpu(row.cpu));
            // The bar belongs to the CPU tab; elsewhere this is a plain figure beside the tab's
            // own barred column. Memory follows the same rule below.
            if (context.mode != HeltorTab::cpu) return figure(row, text);
            return bar(row, text, barFraction(row.cpu, scales.cpu), context);
        }
        case ProcessField::memory: {
            const QString text = qtext(Formatters::formatBytes(row.memory));
            if (context.mode != HeltorTab::memory) return figure(row, text);
            return bar(row, text, barFraction(static_cast<double>(row.memory), scales.memory), context);
        }
        case ProcessField::processCount: {
            // Blank for a process row, whose count is 0 and would otherwise be printed as such.
            TableCell cell = figure(row, row.isChild ? QString() : QString::number(row.processCount));
            cell.secondary = true;
            return cell;
        }
    }
    // Each listed field returns above; this serves only a value outside the enumeration.
    return {};
}

QString accessibleCellText(const ProcessRow& row, ProcessField column, const ProcessCellContext& context) {
    const TableCell cell = processCell(row, column, context);
    // A name followed by words of ours: isolated, so a right-to-left name keeps to itself.
    if (column == ProcessField::name && cell.pid) {
        return PlainText::isolated(row.name) + QStringLiteral(", PID ") + QString::number(*cell.pid);
    }
    return cell.text;
}

// The two tabs differ in what triggers the note. On Battery a single group with either figure
// measured suppresses it, and an empty scan shows it. On Disk a single unreadable process brings
// it up, and an empty scan does not.
std::optional<QString> unmeasuredFiguresNote(HeltorTab mode, const std::vector<AppGroup>& groups,
                                             const DiskReadability& disk) {
    if (mode == HeltorTab::battery) {
        const bool measured = std::any_of(groups.begin(), groups.end(), [](const AppGroup& g) {
            return g.powerMilliwatts.has_value() || g.idleWakeupsPerSec.has_value();
        });
        if (measured) return std::nullopt;
        return QStringLiteral("Linux does not bill energy or idle wake-ups to each process, so these columns show — "
                              "and sort as 0.");
    }
    if (mode == HeltorTab::disk) {
        const bool unread = std::any_of(groups.begin(), groups.end(), [&](const AppGroup& g) {
            return std::any_of(g.processes.begin(), g.processes.end(), [&](const ProcessUsageItem& p) { return !disk.canRead(p); });
        });
        if (!unread) return std::nullopt;
        return QStringLiteral("Disk rates of other users' processes can be read only with administrator rights. They "
                              "show — and sort as 0.");
    }
    return std::nullopt;
}

// A ".desktop" path names a launcher entry, so the main process's executable is preferred. Without
// a main process, or when its path is missing or empty, the entry itself is returned. An app with
// no bundle path gives none.
std::optional<std::string> revealedFile(const AppGroup& app) {
    if (!app.bundlePath) return std::nullopt;
    if (endsWith(*app.bundlePath, ".desktop")) {
        if (const auto main = app.mainProcess(); main && main->path && !main->path->empty()) return main->path;
    }
    return app.bundlePath;
}

// `app` may be null and `canQuit` may be empty; both are tested before use, as calling an empty
// std::function throws. Without an app, what remains is Inspect, a separator and the copy entries.
std::vector<ProcessMenuEntry> processMenuEntries(const ProcessRow& row, const AppGroup* app, bool userExpanded,
                                                 const std::function<bool(const AppGroup&)>& canQuit) {
    using Kind = ProcessMenuEntry::Kind;
    std::vector<ProcessMenuEntry> entries;
    // Carries the app's id on a process row too, so inspecting a process leads to its app.
    entries.push_back({Kind::inspect, QStringLiteral("Inspect"), row.appID, std::nullopt});
    // The title follows `userExpanded`, not row.isUnfolded(): toggling changes only the user's
    // choice, so an app held open by the search alone still offers "Show Processes".
    if (!row.isChild && app && app->processCount >= 2) {
        entries.push_back({Kind::toggle, userExpanded ? QStringLiteral("Collapse") : QStringLiteral("Show Processes"),
                           row.appID, std::nullopt});
    }
    entries.push_back({Kind::separator, {}, {}, std::nullopt});
    if (!row.isChild && app) {
        if (const auto file = revealedFile(*app)) {
            entries.push_back({Kind::reveal, platformText(QStringLiteral("Show in Finder")), *file, std::nullopt});
        }
    }
    if (row.pid) {
        const std::string pid = std::to_string(*row.pid);
        entries.push_back({Kind::copy, QStringLiteral("Copy PID ") + qtext(pid), pid, std::nullopt});
    }
    // The clipboard gets the name as the command line prints it: cleaned, no marks.
    entries.push_back({Kind::copy, QStringLiteral("Copy Name"), sanitizeForDisplay(row.name), std::nullopt});
    // The separator is added together with Quit, so the menu does not end in a bare line when
    // quitting is not offered.
    if (!row.isChild && app && canQuit && canQuit(*app)) {
        entries.push_back({Kind::separator, {}, {}, std::nullopt});
        entries.push_back({Kind::action, QStringLiteral("Quit ") + PlainText::isolated(app->name) + QStringLiteral("…"), {},
                           AppAction::quit(*app)});
    }
    if (row.isChild && row.pid && app) {
        // The very process the row showed: a process that took over its pid since is not it.
        const auto process = std::find_if(app->processes.begin(), app->processes.end(), [&](const ProcessUsageItem& p) {
            // A row without a start time is matched by pid alone. With one, a row for pid 412
            // started at 9000 does not match a 412 started at 9500, and no stop entry appears.
            return p.id == *row.pid && (!row.startTicks || p.startTicks == row.startTicks);
        });
        // Only the current user's own processes get the entry; for others the menu ends with the
        // copy entries.
        if (process != app->processes.end() && process->isOwnedByCurrentUser()) {
            entries.push_back({Kind::separator, {}, {}, std::nullopt});
            // Named as the inspector's button names it: the process and its PID.
            const AppAction stop = AppAction::stopProcess(*process);
            entries.push_back({Kind::action, qtext(stop.buttonName(written(kStopProcessText).toStdString())), {}, stop});
        }
    }
    return entries;
}

}  // namespace heltor
