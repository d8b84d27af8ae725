/*
 * Builds the content of a statistic tile. Two overloads take a value and its unit apart and pass
 * them to the third, which alone fills in the fields; those it leaves, such as meterRule and
 * hasAction, keep their defaults.
 */
#include "Heltor/Views/Presenters/TileContent.h"

#include <utility>

#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor {

TileContent makeTile(const char* title, const char* symbol, const QColor& tint, const ValueText& value, QString caption,
                     std::optional<double> meter) {
    return makeTile(title, symbol, tint, value.number, value.unit.isEmpty() ? std::nullopt : std::optional(value.unit),
                    std::move(caption), meter);
}

TileContent makeTile(const char* title, const char* symbol, const QColor& tint, const NumberAndUnit& value,
                     QString caption) {
    // Two QStrings select the overload with the optional unit; no meter is passed, so the tile has
    // none.
    return makeTile(title, symbol, tint, qtext(value.number), qtext(value.unit), std::move(caption));
}

TileContent makeTile(const char* title, const char* symbol, const QColor& tint, QString value,
                     std::optional<QString> unit, QString caption, std::optional<double> meter) {
    TileContent t;
    t.title = QString::fromUtf8(title);
    t.symbol = symbol;
    t.tint = tint;
    t.value = std::move(value);
    t.unit = std::move(unit);
    t.caption = std::move(caption);
    t.meter = meter;
    return t;
}

}  // namespace heltor
