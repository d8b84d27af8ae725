/*
 * Formats fractions and percents for the metric tabs; percentTile builds on percentValue, so a
 * tile's figure and meter start from the same fraction.
 */
#include "Heltor/Views/Presenters/MetricContent.h"

#include <utility>

#include "Shared/Percent.h"

namespace heltor {

ValueText percentValue(double fraction) {
    const auto percent = Percent::whole(fraction, Percent::Rule::rounded);
    if (!percent) return {QString::fromUtf8(Percent::kNoValue.data(), Percent::kNoValue.size()), QString()};
    return {QString::number(*percent), QStringLiteral("%")};
}

TileContent percentTile(const char* title, const char* symbol, const QColor& tint, double fraction, QString caption) {
    TileContent t = makeTile(title, symbol, tint, percentValue(fraction), std::move(caption), fraction);
    // Set after makeTile so the meter rounds as the figure does: 0.496 is 50 in both, not 49 in
    // one.
    t.meterRule = Percent::Rule::rounded;
    return t;
}

QString chartPercent(double percent) { return QString::fromStdString(Percent::textFromPercent(percent)); }

}  // namespace heltor
