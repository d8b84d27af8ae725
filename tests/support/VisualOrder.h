#pragma once
#include <QAccessible>
#include <QFont>
#include <QGlyphRun>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace heltor::testing {

// A line of text as a reader sees it: its characters from left to right as the bidirectional
// algorithm places them in a left-to-right widget, so a name that turns the text around it shows
// as the reversed text a user would read ("Stop rlo?(3898 DIP) zyx"). Invisible format characters
// (the isolation marks) are left out.
inline QString visualOrder(const QString& text, const QFont& font = QFont()) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::multimap<double, QChar> byPosition;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].category() == QChar::Other_Format) continue;
        for (const QGlyphRun& run : layout.glyphRuns(static_cast<int>(i), 1)) {
            if (!run.positions().isEmpty()) byPosition.emplace(run.positions().first().x(), text[i]);
        }
    }
    QString out;
    for (const auto& [x, c] : byPosition) out += c;
    return out;
}

// The order a reader takes in things laid out on screen, as indexes into `places`: rows top to
// bottom (things whose heights overlap stand in one row), in a row side-by-side regions leading
// first (things whose widths overlap stand in one region), and within each region the same again.
// A grid is read row by row; a column beside a block of lines, the block first.
inline std::vector<std::size_t> readingOrder(const std::vector<QRect>& places, bool rightToLeft = false) {
    // Runs of places whose extents overlap along one axis, in order along it.
    const auto split = [&](const std::vector<std::size_t>& items, bool across) {
        std::vector<std::size_t> sorted = items;
        const auto start = [&](std::size_t i) { return across ? places[i].left() : places[i].top(); };
        const auto end = [&](std::size_t i) { return start(i) + (across ? places[i].width() : places[i].height()); };
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
        std::vector<std::vector<std::size_t>> runs;
        int runEnd = 0;
        for (const std::size_t i : sorted) {
            if (runs.empty() || start(i) >= runEnd) {
                runs.emplace_back();
                runEnd = end(i);
            }
            runs.back().push_back(i);
            runEnd = std::max(runEnd, end(i));
        }
        if (across && rightToLeft) std::reverse(runs.begin(), runs.end());
        return runs;
    };
    std::vector<std::size_t> out;
    std::function<void(const std::vector<std::size_t>&)> read = [&](const std::vector<std::size_t>& items) {
        if (items.size() <= 1) {
            out.insert(out.end(), items.begin(), items.end());
            return;
        }
        const auto rows = split(items, false);
        const auto columns = split(items, true);
        if (rows.size() == 1 && columns.size() == 1) {
            // Laid over each other: top first, then leading first.
            std::vector<std::size_t> stacked = items;
            std::stable_sort(stacked.begin(), stacked.end(), [&](std::size_t a, std::size_t b) {
                if (places[a].top() != places[b].top()) return places[a].top() < places[b].top();
                return rightToLeft ? places[a].right() > places[b].right() : places[a].left() < places[b].left();
            });
            out.insert(out.end(), stacked.begin(), stacked.end());
            return;
        }
        for (const auto& run : rows.size() > 1 ? rows : columns) read(run);
    };
    std::vector<std::size_t> all(places.size());
    std::iota(all.begin(), all.end(), 0);
    read(all);
    return out;
}

// Where the accessible tree under `root` lists what is shown in another order than it is drawn
// (readingOrder): one line for each element whose shown parts it lists otherwise, with the parts
// as listed and as drawn. Parts of no size, and those hidden, are not read and not counted.
inline QStringList treeOrderAgainstDrawnOrder(QAccessibleInterface* root) {
    QStringList faults;
    std::set<QAccessibleInterface*> seen;
    const auto named = [](QAccessibleInterface* e) {
        QString name = e->text(QAccessible::Name).left(40);
        if (name.isEmpty() && e->object()) name = QString::fromLatin1(e->object()->metaObject()->className());
        return QStringLiteral("\"%1\"").arg(name);
    };
    const auto placed = [&named](QAccessibleInterface* e) {
        const QRect r = e->rect();
        return named(e) + QStringLiteral(" (%1, %2, %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    std::function<void(QAccessibleInterface*, const QString&)> walk = [&](QAccessibleInterface* e,
                                                                           const QString& path) {
        if (!e || !e->isValid() || !seen.insert(e).second || e->state().invisible) return;
        std::vector<QAccessibleInterface*> parts;
        std::vector<QRect> places;
        for (int i = 0; i < e->childCount(); ++i) {
            QAccessibleInterface* child = e->child(i);
            if (!child || !child->isValid() || child->state().invisible || child->rect().isEmpty()) continue;
            parts.push_back(child);
            places.push_back(child->rect());
        }
        const std::vector<std::size_t> drawn = readingOrder(places);
        std::vector<std::size_t> listed(parts.size());
        std::iota(listed.begin(), listed.end(), 0);
        if (drawn != listed) {
            QStringList asListed, asDrawn;
            for (const std::size_t i : listed) asListed << placed(parts[i]);
            for (const std::size_t i : drawn) asDrawn << placed(parts[i]);
            faults << path + QStringLiteral(": listed ") + asListed.join(QStringLiteral(", ")) +
                          QStringLiteral("; drawn ") + asDrawn.join(QStringLiteral(", "));
        }
        for (QAccessibleInterface* part : parts) walk(part, path + QStringLiteral(" / ") + named(part));
    };
    if (root) walk(root, named(root));
    return faults;
}

}  // namespace heltor::testing
