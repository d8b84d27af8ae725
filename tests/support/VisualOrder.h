#pragma once
#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <map>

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

}  // namespace heltor::testing
