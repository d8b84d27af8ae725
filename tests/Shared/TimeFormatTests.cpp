#include <gtest/gtest.h>

#include "Shared/TimeFormat.h"

namespace heltor {
namespace {

TEST(TimeFormat, DropsTheZoneFieldWithItsBlanksAndBrackets) {
    const std::vector<std::pair<QString, QString>> cases{
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"HH:mm:ss (t)", "HH:mm:ss"},
        {"HH:mm:ss [ tttt ]", "HH:mm:ss"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"H 'h' mm 'min' ss 's' t", "H 'h' mm 'min' ss 's'"},
        {"HH:mm 'at' t", "HH:mm 'at'"},  // quoted letters stay
        {"h:mm AP", "h:mm AP"},
    };
    for (const auto& [format, expected] : cases) EXPECT_EQ(withoutTimeZone(format), expected) << format.toStdString();
}

}  // namespace
}  // namespace heltor
