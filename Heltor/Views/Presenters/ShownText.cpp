/*
 * Turns UTF-8 and Qt strings into text for the screen and for screen readers. Outside text goes
 * through one routine, cleaned, which swaps control characters for U+FFFD; the functions of
 * PlainText around it differ in how they split the text beforehand or wrap and escape it
 * afterwards. Nothing here keeps state between calls, so the order of calls is free, but within a
 * call cleaning comes before escaping.
 */
#include "Heltor/Views/Presenters/ShownText.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextDocument>

#include "Heltor/Platform/PlatformTexts.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

// The length is passed along, so the view need not end in a null character.
QString qtext(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString written(const char* text) { return platformText(QString::fromUtf8(text)); }

QString spokenParts(const QStringList& parts) {
    QString out;
    for (const QString& part : parts) {
        if (part.trimmed().isEmpty()) continue;
        if (!out.isEmpty()) {
            // Only the last character joined so far decides: "Idle." and "3 apps" give "Idle. 3
            // apps", while "Used" and "3 MB" give "Used, 3 MB". The first part kept gets no
            // separator, whatever empty parts came before it.
            const QChar last = out.back();
            const bool sentenceEnded = last == u'.' || last == u'!' || last == u'?';
            out += sentenceEnded ? QStringLiteral(" ") : QStringLiteral(", ");
        }
        out += part;
    }
    return out;
}

QString spokenFigure(const QString& caption, const QString& figure) { return spokenParts({caption, figure}); }

QString percentInWords(double fraction, Percent::Rule rule) {
    const auto percent = Percent::whole(fraction, rule);
    if (!percent) return kDash;
    return QCoreApplication::translate("Vexlor", "%1 percent").arg(*percent);
}

namespace PlainText {

namespace {

const QChar kReplacement(0xFFFD);
const QChar kIsolate(static_cast<char16_t>(kFirstStrongIsolate));
const QChar kPop(static_cast<char16_t>(kPopDirectionalIsolate));

bool needsReplacing(QChar c) { return c.category() == QChar::Other_Control || isBidiControl(c.unicode()); }

// Every control and bidirectional control replaced; with `keepIsolates`, but for each U+2068
// whose next bidirectional control is a U+2069, and that U+2069.
QString cleaned(const QString& text, bool keepIsolates) {
    // Text with nothing to replace is returned as it came; otherwise the loop below goes on from
    // this first hit, as everything before it stays.
    qsizetype i = 0;
    while (i < text.size() && !needsReplacing(text[i])) ++i;
    if (i == text.size()) return text;
    QString out = text;
    for (; i < out.size(); ++i) {
        if (!needsReplacing(out[i])) continue;
        if (keepIsolates && out[i] == kIsolate) {
            // Looks ahead to the next character that would be replaced. In U+2068 a b U+2069 that
            // is the closing mark, so i jumps onto it and both marks stay. A line feed or another
            // U+2068 in between stops the search, and the opening mark is replaced.
            qsizetype end = i + 1;
            while (end < out.size() && !needsReplacing(out[end])) ++end;
            if (end < out.size() && out[end] == kPop) {
                i = end;
                continue;
            }
        }
        out[i] = kReplacement;
    }
    return out;
}

}  // namespace

QString shown(const QString& text) { return cleaned(text, true); }

QString shown(std::string_view utf8) { return shown(qtext(utf8)); }

// With false even paired isolates inside the text are replaced, so a U+2069 in a name cannot close
// the wrapper early.
QString isolated(const QString& text) { return kIsolate + cleaned(text, false) + kPop; }

QString isolated(std::string_view utf8) { return isolated(qtext(utf8)); }

QString shownLines(const QString& text) {
    // Split first, because shown would turn the line feeds into U+FFFD. An isolate therefore has
    // to open and close on the same line.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = shown(line);
    return lines.join(QLatin1Char('\n'));
}

QString toolTip(const QString& text) {
    if (text.isEmpty()) return text;  // an empty tooltip is none
    return Qt::convertFromPlainText(shown(text), Qt::WhiteSpaceNormal);
}

QString withoutMnemonics(const QString& text) {
    QString out = shown(text);
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

}  // namespace PlainText
}  // namespace heltor
