#include "Heltor/Views/Presenters/MetricContent.h"

#include "Shared/Percent.h"

namespace heltor {

ValueText percentValue(double fraction) {
    const auto percent = Percent::whole(fraction, Percent::Rule::rounded);
    if (!percent) return {QString::fromUtf8(Percent::kNoValue.data(), Percent::kNoValue.size()), QString()};
    return {QString::number(*percent), QStringLiteral("%")};
}

QString chartPercent(double percent) { return QString::fromStdString(Percent::textFromPercent(percent)); }

}  // namespace heltor
