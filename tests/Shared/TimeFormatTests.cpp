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

TEST(TimeFormat, DropsTheSecondsWithTheirSeparator) {
    const std::vector<std::pair<QString, QString>> cases{
        {"HH:mm:ss", "HH:mm"},
        {"h:mm:ss AP", "h:mm AP"},
        {"H.mm.ss", "H.mm"},
        {"HH:mm:ss.zzz", "HH:mm"},
        {"ss:mm HH", "mm HH"},  // seconds first: the separator after them goes
        {"HH:mm", "HH:mm"},
        {"h:mm 'sharp'", "h:mm 'sharp'"},  // quoted letters stay
    };
    for (const auto& [format, expected] : cases) EXPECT_EQ(withoutSeconds(format), expected) << format.toStdString();
}

// C.UTF-8, the default locale of servers and CI, is Qt's C locale, whose short time format has
// seconds; the short time of every locale has none.
TEST(TimeFormat, ShortTimeHasNoSecondsInAnyLocale) {
    const QLocale cUTF8(QStringLiteral("C.UTF-8"));
    ASSERT_EQ(cUTF8, QLocale::c());
    ASSERT_TRUE(cUTF8.timeFormat(QLocale::ShortFormat).contains(u's'));
    EXPECT_EQ(shortTimeFormat(cUTF8), QStringLiteral("HH:mm"));
    EXPECT_EQ(shortTimeFormat(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("h:mm AP"));
    EXPECT_EQ(shortTimeFormat(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("HH:mm"));
}

}  // namespace
}  // namespace heltor
