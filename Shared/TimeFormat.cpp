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

}  // namespace heltor
