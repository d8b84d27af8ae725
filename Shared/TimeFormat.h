#pragma once
#include <QLocale>
#include <QString>

namespace heltor {

// A locale's time format with its time-zone field left out: the unquoted 't' run and the blanks
// or the brackets around it ("h:mm:ss AP t" gives "h:mm:ss AP", "HH:mm:ss (t)" gives "HH:mm:ss").
// Times of day are shown in the local zone, where the zone's name tells nothing.
QString withoutTimeZone(const QString& format);

// A time format with its seconds (and any fraction of them) left out: the unquoted 's' and 'z'
// runs with the separator that joins them to the field before ("HH:mm:ss" gives "HH:mm",
// "h.mm.ss AP" gives "h.mm AP"). Some locales' short format carries seconds (the C locale's is
// "HH:mm:ss"), and a time without seconds must not show them.
QString withoutSeconds(const QString& format);

// The time of day without seconds or zone in the locale's short form: "1:56 PM", "13:56".
QString shortTimeFormat(const QLocale& locale);

}  // namespace heltor
