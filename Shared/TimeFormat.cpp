/*
 * Edits Qt time format strings so a time of day shows neither zone nor seconds. shortTimeFormat
 * sends the locale's short format through withoutTimeZone and then withoutSeconds. Both copy the
 * format character by character, keep quoted literals, and on meeting a field to drop also trim
 * what was copied just before it.
 */
#include "Shared/TimeFormat.h"

namespace heltor {

namespace {

void chopBlanks(QString& text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
}

}  // namespace

QString withoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    bool skipBlanks = false;  // the zone came first: the blanks after it go too
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = format.at(i);
        // A doubled quote toggles twice, so the state after it is unchanged.
        if (c == u'\'') {
            quoted = !quoted;
            skipBlanks = false;
            out += c;
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == u't') {
            while (i + 1 < size && format.at(i + 1) == u't') ++i;
            chopBlanks(out);
            if (!out.isEmpty() && (out.back() == u'(' || out.back() == u'[')) {
                const QChar close = out.back() == u'(' ? u')' : u']';
                qsizetype k = i + 1;
                while (k < size && format.at(k).isSpace()) ++k;
                // Brackets go only when the zone stands alone in them. In "HH:mm (t)" out ends in
                // "(" and k finds ")", so both are dropped; the loop's own ++i then steps past the
                // ")".
                if (k < size && format.at(k) == close) {
                    out.chop(1);
                    chopBlanks(out);
                    i = k;
                }
            }
            skipBlanks = out.isEmpty();
            continue;
        }
        if (skipBlanks && c.isSpace()) continue;
        skipBlanks = false;
        out += c;
    }
    chopBlanks(out);
    return out;
}

QString withoutSeconds(const QString& format) {
    QString out;
    bool quoted = false;
    bool dropSeparator = false;  // the seconds came first: the separator after them goes too
    const qsizetype size = format.size();
    const auto isSeparator = [](QChar c) { return !c.isLetter() && c != u'\'' && !c.isSpace(); };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            dropSeparator = false;
            out += c;
            continue;
        }
        if (!quoted && (c == u's' || c == u'z')) {
            while (i + 1 < size && format.at(i + 1) == c) ++i;
            // The ":" or "." that joined this field to the one before.
            qsizetype cut = out.size();
            while (cut > 0 && isSeparator(out.at(cut - 1))) --cut;
            const bool joined = cut < out.size();
            out.truncate(cut);
            // True only when nothing but blanks stands before the seconds: "ss:mm" gives "mm". In
            // "HH:mm:ss.zzz" the ":" goes with the ss run, while the "." is copied first and cut
            // when the zzz run is met.
            dropSeparator = !joined && out.trimmed().isEmpty();
            continue;
        }
        if (dropSeparator && !quoted && (isSeparator(c) || c.isSpace())) continue;
        dropSeparator = false;
        out += c;
    }
    chopBlanks(out);
    return out;
}

QString shortTimeFormat(const QLocale& locale) {
    return withoutSeconds(withoutTimeZone(locale.timeFormat(QLocale::ShortFormat)));
}

}  // namespace heltor
