#pragma once
#include <QString>

namespace heltor {

// A locale's time format with its time-zone field left out: the unquoted 't' run and the blanks
// or the brackets around it ("h:mm:ss AP t" gives "h:mm:ss AP", "HH:mm:ss (t)" gives "HH:mm:ss").
// Times of day are shown in the local zone, where the zone's name tells nothing.
QString withoutTimeZone(const QString& format);

}  // namespace heltor
