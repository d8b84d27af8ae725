/*
 * Checks where placeWidgets puts windows, using a table of cases run by a single test. Each case
 * gives window sizes, the screens and any kept places, and the result must match the expected
 * top-left corners in order. New windows fill columns from the right of the available area, while
 * a kept place stands only if it lies wholly on a screen. A second check confirms that new windows
 * stay inside the available area.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HeltorWidgets/WidgetPlacement.h"

using namespace heltor;

// Places read as coordinates in failures.
static void PrintTo(const QPoint& point, std::ostream* out) { *out << "(" << point.x() << ", " << point.y() << ")"; }

namespace {

// Rows step by height plus a 16-pixel gap, 170 + 16 = 186, so they start at 24, 210, 396 and so on
// below the top of the area.
const QSize kSmall(170, 170);
const QSize kMedium(364, 170);
const QRect kLaptop(0, 0, 1440, 900);
const QRect kBeside(1440, 0, 1920, 1080);  // a second screen to the right

struct PlacementCase {
    std::string name;
    // The available area comes first and limits new windows. The full screens follow and decide
    // whether a kept place stands.
    WidgetScreens screens;
    std::vector<QSize> sizes;
    // Matched to sizes by index; std::nullopt or an empty list means no kept place.
    std::vector<std::optional<QPoint>> kept;
    std::vector<QPoint> expected;
};

// With a 24-pixel margin, the first small on kLaptop goes to x 1440 - 24 - 170 = 1246, and the
// next column to 1246 - 16 - 170 = 1060. A fifth row would end at 768 + 170 = 938, past 900, so a
// column holds four.
const std::vector<PlacementCase>& cases() {
    // On 640 by 400 a third medium would need x 252 - 16 - 364 = -128, so it is laid over the
    // first, while a small still fits at 252 - 16 - 170 = 66.
    static const std::vector<PlacementCase> all{
        {"six on a 900-point screen: four down the first column, two in the next, to its left",
         {kLaptop, {kLaptop}},
         {kSmall, kSmall, kSmall, kSmall, kSmall, kSmall},
         {},
         {{1246, 24}, {1246, 210}, {1246, 396}, {1246, 582}, {1060, 24}, {1060, 210}}},
        {"a panel along the top: the columns start below it and stop above the bottom",
         {QRect(0, 32, 1280, 688), {QRect(0, 0, 1280, 720)}},
         {kSmall, kSmall, kSmall, kSmall},
         {},
         {{1086, 56}, {1086, 242}, {1086, 428}, {900, 56}}},
        {"the next column starts left of the widest window of the last",
         {kLaptop, {kLaptop}},
         {kMedium, kSmall, kSmall, kSmall, kSmall},
         {},
         {{1052, 24}, {1246, 210}, {1246, 396}, {1246, 582}, {866, 24}}},
        {"no column left: the windows start again at the first",
         {QRect(0, 0, 450, 420), {QRect(0, 0, 450, 420)}},
         {kSmall, kSmall, kSmall, kSmall, kSmall},
         {},
         {{256, 24}, {256, 210}, {70, 24}, {70, 210}, {256, 24}}},
        {"eight on 640 by 400: a second row reaching the bottom edge, and smalls left of the mediums, before any "
         "overlap; the rest laid over them, not piled in one place",
         {QRect(0, 0, 640, 400), {QRect(0, 0, 640, 400)}},
         {kMedium, kMedium, kMedium, kSmall, kSmall, kSmall, kMedium, kMedium},
         {},
         {{252, 24}, {252, 210}, {252, 24}, {66, 24}, {66, 210}, {446, 210}, {252, 24}, {252, 210}}},
        {"eight smalls on 640 by 400: three columns of two, then over the first",
         {QRect(0, 0, 640, 400), {QRect(0, 0, 640, 400)}},
         {kSmall, kSmall, kSmall, kSmall, kSmall, kSmall, kSmall, kSmall},
         {},
         {{446, 24}, {446, 210}, {260, 24}, {260, 210}, {74, 24}, {74, 210}, {446, 24}, {446, 210}}},
        {"eight mixed on 1024 by 768: all apart, the smalls under the mediums of their column",
         {QRect(0, 0, 1024, 768), {QRect(0, 0, 1024, 768)}},
         {kMedium, kSmall, kMedium, kSmall, kMedium, kSmall, kMedium, kSmall},
         {},
         {{636, 24}, {830, 210}, {636, 396}, {830, 582}, {256, 24}, {450, 210}, {256, 396}, {450, 582}}},
        {"eight mediums on 1920 by 1080 above a 40-pixel taskbar: five down the first column, three in the next",
         {QRect(0, 0, 1920, 1040), {QRect(0, 0, 1920, 1080)}},
         {kMedium, kMedium, kMedium, kMedium, kMedium, kMedium, kMedium, kMedium},
         {},
         {{1532, 24}, {1532, 210}, {1532, 396}, {1532, 582}, {1532, 768}, {1152, 24}, {1152, 210}, {1152, 396}}},
        {"a screen with room for one: the others overlap it, nothing fits elsewhere",
         {QRect(0, 0, 320, 240), {QRect(0, 0, 320, 240)}},
         {kSmall, kSmall, kSmall},
         {},
         {{126, 24}, {126, 24}, {126, 24}}},
        {"a window wider than the screen keeps its left edge on it",
         {QRect(0, 0, 300, 300), {QRect(0, 0, 300, 300)}},
         {kMedium},
         {},
         {{0, 24}}},
        {"kept places wholly on a screen stand, on either screen, and take no room in the column",
         {kLaptop, {kLaptop, kBeside}},
         {kSmall, kSmall, kMedium},
         {QPoint(40, 50), std::nullopt, QPoint(2000, 900)},
         {{40, 50}, {1246, 24}, {2000, 900}}},
        {"kept places partly off every screen, across two screens or on a screen that is gone are not used",
         {kLaptop, {kLaptop, kBeside}},
         {kSmall, kSmall, kSmall, kSmall, kSmall},
         {QPoint(1300, 100), QPoint(100, 800), QPoint(1400, 500), QPoint(-1000, 100), QPoint(3300, 10)},
         {{1246, 24}, {1246, 210}, {1246, 396}, {1246, 582}, {1060, 24}}},
    };
    return all;
}

}  // namespace

TEST(WidgetPlacement, ColumnsFromTheRightWithinTheAvailableAreaAndKeptPlacesOnlyWhollyOnAScreen) {
    for (const PlacementCase& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<QPoint>> kept = c.kept;
        // Pads the list with std::nullopt so that the loop below can index it for every window.
        kept.resize(c.sizes.size());
        const std::vector<QPoint> places = placeWidgets(c.sizes, kept, c.screens);
        EXPECT_EQ(places, c.expected);
        for (std::size_t i = 0; i < places.size(); ++i) {
            // A kept place may lie outside the available area, as (2000, 900) on the second screen
            // does, and a window 364 wide cannot fit in 300.
            if ((kept[i] && places[i] == *kept[i]) || c.sizes[i].width() > c.screens.available.width()) continue;
            EXPECT_TRUE(c.screens.available.contains(QRect(places[i], c.sizes[i]))) << i;
        }
    }
}
