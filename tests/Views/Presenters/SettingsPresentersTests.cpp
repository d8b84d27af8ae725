/*
 * Pins the texts and control states that the settings pages derive from stored values, system
 * answers and error numbers. The tests fill plain input structs, call a presenter and compare the
 * resulting view, mostly through tables of cases. Whole sentences are compared, so a change of
 * wording in a presenter must be made here as well. Values from outside, such as paths, addresses
 * and hand-edited numbers, get cases of their own because they can hold control characters, NaN or
 * figures beyond a control's range. The erase tests follow one outcome from its error numbers and
 * lock obstacle to the sentence shown.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "Heltor/Views/Presenters/History/HistoryErase.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"
#include "support/NonFinite.h"
#include "support/PrintQString.h"

using namespace heltor;

namespace {

using heltor::testing::kInf;
using heltor::testing::kNaN;

// What stands in the way of the data folder's lock in the erase texts' cases.
const LockObstacle kLinked{"/home/al/.local/share/Vexlor/app.lock", "is a symbolic link"};

// Returns a reference into the list that thresholdSettings() gives, so that list has to outlive
// the call. An unknown field throws, which fails the calling test instead of letting it go on with
// a wrong range.
const ThresholdSetting& entry(ThresholdField field) {
    for (const auto& s : thresholdSettings()) {
        if (s.field == field) return s;
    }
    throw std::logic_error("no such threshold");
}

// Copied into a vector because the order tests need a list they can rearrange.
std::vector<MenuBarItem> allItems() {
    const auto all = MenuBarItem::allCases();
    return {all.begin(), all.end()};
}

}  // namespace

TEST(SettingsPresenters, OrderRowsNameTheirMovesAndOnlyTheEndsAreFixed) {
    const auto rows = presentOrder(allItems(), [](MenuBarItem i) { return i == MenuBarItem::memory; });
    // Stops here on a wrong count, since the checks below index the rows directly.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].id, "cpuUsage");
    EXPECT_EQ(rows[0].label, "CPU Usage");
    EXPECT_EQ(rows[0].moveUpName, "Move CPU Usage up");
    EXPECT_EQ(rows[0].moveDownName, "Move CPU Usage down");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].canMoveUp, i != 0) << i;
        EXPECT_EQ(rows[i].canMoveDown, i != rows.size() - 1) << i;
        EXPECT_EQ(rows[i].on, rows[i].id == "memory") << i;
    }

    // The last item moved up twice sits third from the bottom; the others keep their order.
    auto order = allItems();
    // The result is a new list, so it is assigned back. The list ends batteryTime, disk, ip; the
    // first move gives batteryTime, ip, disk and the second ip, batteryTime, disk. The second call
    // names index 10 because the item has moved there.
    order = *movedInOrder(order, 11, -1);
    order = *movedInOrder(order, 10, -1);
    EXPECT_EQ(order[9], MenuBarItem::ip);
    EXPECT_EQ(order[10], MenuBarItem::batteryTime);
    EXPECT_EQ(order[11], MenuBarItem::disk);
    // A move past either end gives no list at all, not an unchanged one.
    EXPECT_FALSE(movedInOrder(order, 0, -1));
    EXPECT_FALSE(movedInOrder(order, 11, +1));
    // From 12 up or from -1 down, the target would be a valid place, 11 or 0. The starting index
    // has to be checked as well as the target.
    EXPECT_FALSE(movedInOrder(order, 12, -1));
    EXPECT_FALSE(movedInOrder(order, -1, +1));

    int onByDefault = 0;
    // Each true adds one, so this counts the items that are on before the user has chosen
    // anything.
    for (const MenuBarItem i : MenuBarItem::allCases()) onByDefault += isOnByDefault(i);
    EXPECT_EQ(onByDefault, 2);
    EXPECT_TRUE(isOnByDefault(PopoverSection::processes));
    EXPECT_FALSE(isOnByDefault(PopoverSection::wifi));
}

TEST(SettingsPresenters, GeneralFollowsTheLoginItemAndThePickers) {
    struct Row {
        // No value means that the login item's state is not known, and the toggle is then
        // disabled. The four known states leave it enabled, even notFound.
        std::optional<LoginItemStatus> status;
        bool on;
        // Waiting for approval still shows the toggle as on, with the approval text beside it.
        bool approval;
        bool enabled;
    };
    const Row rows[] = {
        {std::nullopt, false, false, false},
        {LoginItemStatus::notRegistered, false, false, true},
        {LoginItemStatus::enabled, true, false, true},
        {LoginItemStatus::requiresApproval, true, true, true},
        {LoginItemStatus::notFound, false, false, true},
    };
    for (const auto& r : rows) {
        GeneralInput in;
        in.loginStatus = r.status;
        const GeneralView v = presentGeneral(in);
        EXPECT_EQ(v.openAtLogin, r.on);
        EXPECT_EQ(v.approvalText.has_value(), r.approval);
        EXPECT_EQ(v.loginToggleEnabled, r.enabled);
        EXPECT_FALSE(v.loginErrorText);
    }
    GeneralInput in;
    // Approval and an error are set together to show that one text does not hide the other.
    in.loginStatus = LoginItemStatus::requiresApproval;
    in.loginError = "Permission denied";
    in.appearance = AppAppearance::dark;
    // 5 is third in the update intervals, hence index 2 below. In the battery list it is second,
    // so mixing up the two lists would show.
    in.updateInterval = 5;
    // Such a value selects no segment, index -1, rather than the nearest one.
    in.batterySavingInterval = 7;  // no segment holds it
    const GeneralView v = presentGeneral(in);
    EXPECT_EQ(v.loginErrorText, "Could not change login item: Permission denied");
    // The approval names the desktop's place for it, not the Mac's.
    EXPECT_EQ(v.approvalText->find("System Settings"), std::string::npos) << *v.approvalText;
    EXPECT_EQ(v.appearanceIndex, 2);
    EXPECT_EQ(v.intervalIndex, 2);
    EXPECT_EQ(v.batteryIntervalIndex, -1);
    EXPECT_EQ(intervalSegments(kUpdateIntervals), (std::vector<std::string>{"1 s", "2 s", "5 s", "10 s"}));
    EXPECT_EQ(intervalSegments(kBatteryIntervals), (std::vector<std::string>{"3 s", "5 s", "10 s", "15 s"}));
}

TEST(SettingsPresenters, ThresholdsShowAsWholeNumbersOrTwoDigitsAndNeverAsNonsense) {
    using F = ThresholdSetting::Format;
    struct Row { F format; double value; const char* shown; };
    // Whole-number formats cut the fraction, so 85.9 shows 85. Growth keeps two significant
    // digits: 0.25 and 1.5 stay whole, and 12.25 becomes 12. Converting an out-of-range double to
    // an integer is undefined in C++, so 1e300 has to be clamped to the 64-bit limit before
    // conversion.
    const Row rows[] = {
        {F::percentOfACore, 80, "80% of a core"},
        {F::percentOfACore, 85.9, "85% of a core"},
        {F::percentOfACore, 900, "900% of a core"},
        {F::minutes, 5, "5 min"},
        {F::growthGB, 1, "1 GB in an hour"},
        {F::growthGB, 0.25, "0.25 GB in an hour"},
        {F::growthGB, 1.5, "1.5 GB in an hour"},
        {F::growthGB, 12.25, "12 GB in an hour"},
        {F::percentOfAllCores, 85, "85% of all cores"},
        {F::gigabytes, 20, "20 GB"},
        // Only an edited settings file holds these: saturated, or a dash.
        {F::gigabytes, 1e300, "9223372036854775807 GB"},
        {F::gigabytes, -1e300, "-9223372036854775808 GB"},
        {F::gigabytes, kNaN, "\u2014"},
        {F::percentOfACore, kInf, "\u2014"},
        {F::growthGB, -kInf, "\u2014"},
    };
    for (const auto& r : rows) EXPECT_EQ(formatThreshold(r.format, r.value), r.shown) << r.value;
}

// A press adds the delta and then clamps the sum to the setting's range, here 20 to 800.
TEST(SettingsPresenters, StepperPressesStayInRangeAndBringStrayValuesBack) {
    const ThresholdSetting& cpu = entry(ThresholdField::appCPUPercent);
    struct Row { double value; double delta; double result; };
    // 25 - 10 gives 15 and is raised to 20; 900 - 10 gives 890 and is lowered to 800. 85 goes to
    // 95 or 75, so values are not snapped to multiples of the step. NaN has no place in the range:
    // a press up starts it at the lower end, a press down at the upper end.
    const Row rows[] = {
        {790, +10, 800},  {800, +10, 800}, {85, +10, 95},   {85, -10, 75},  {20, -10, 20},  {25, -10, 20},
        {900, -10, 800},  {3, +10, 20},    {kInf, -10, 800}, {-kInf, +10, 20}, {kNaN, +10, 20}, {kNaN, -10, 800},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(adjustedThreshold(r.value, r.delta, cpu.lower, cpu.upper), r.result) << r.value << " " << r.delta;
    }
    // Two presses take 1 to 1.5, so the step is 0.25. Binary doubles hold these values exactly,
    // which is why plain equality works.
    const ThresholdSetting& growth = entry(ThresholdField::appMemoryGrowthGB);
    EXPECT_EQ(adjustedThreshold(adjustedThreshold(1, growth.step, growth.lower, growth.upper), growth.step, growth.lower,
                                growth.upper),
              1.5);

    struct Enabled { double value; bool up; bool down; };
    // A button is enabled when it can bring the value further into the range. 900 can only go down
    // and 5 only up, while NaN leaves both on, since either press replaces it with an end of the
    // range.
    const Enabled enabled[] = {
        {800, false, true}, {20, true, false}, {80, true, true}, {900, false, true},
        {5, true, false},   {kInf, false, true}, {-kInf, true, false}, {kNaN, true, true},
    };
    for (const auto& e : enabled) {
        const StepperView v = presentStepper(cpu, e.value);
        EXPECT_EQ(v.canIncrease, e.up) << e.value;
        EXPECT_EQ(v.canDecrease, e.down) << e.value;
    }
    const StepperView v = presentStepper(cpu, 80);
    EXPECT_EQ(v.title, "Uses more CPU than");
    EXPECT_EQ(v.value, "80% of a core");
    // The buttons' names say which threshold they change, so they can be told apart without the
    // title beside them.
    EXPECT_EQ(v.increaseName, "Increase per-app CPU threshold");
    EXPECT_EQ(v.decreaseName, "Decrease per-app CPU threshold");
}

TEST(SettingsPresenters, AlertsShowTheDefaultsAndTheDeniedRowOnlyWhenDenied) {
    const AlertsView defaults = presentAlerts(InsightThresholds(), true, hub::NotificationAuthorization::notDetermined);
    // Gathers the app steppers and then the system ones, so one comparison covers the default
    // values and their order.
    std::vector<std::string> shown;
    for (const auto& s : defaults.appSteppers) shown.push_back(s.value);
    for (const auto& s : defaults.systemSteppers) shown.push_back(s.value);
    EXPECT_EQ(shown, (std::vector<std::string>{"80% of a core", "5 min", "1 GB in an hour", "85% of all cores", "2 min",
                                               "20 GB"}));
    EXPECT_TRUE(defaults.sendNotifications);
    EXPECT_FALSE(defaults.deniedText);
    // The denied text follows the system's answer, not the app's own switch: with the switch off,
    // authorized shows nothing and denied still shows the text.
    EXPECT_FALSE(presentAlerts(InsightThresholds(), false, hub::NotificationAuthorization::authorized).deniedText);
    const auto denied = presentAlerts(InsightThresholds(), false, hub::NotificationAuthorization::denied).deniedText;
    ASSERT_TRUE(denied);
    // The hint must not send the user to a settings place that exists on the Mac only.
    EXPECT_EQ(denied->find("System Settings"), std::string::npos) << *denied;
}

TEST(SettingsPresenters, PanelPercentagesComeFromTheStoredValues) {
    PanelInput in;
    const auto all = PopoverSection::allCases();
    in.sectionOrder = {all.begin(), all.end()};
    // isOnByDefault serves menu bar items and sections alike, so the lambda picks the one for
    // sections.
    in.isSectionOn = [](PopoverSection s) { return isOnByDefault(s); };
    struct Row { double opacity; double scale; double contrast; const char* opacityText; const char* scaleText;
                 const char* contrastText; int opacityPos; int scalePos; int contrastPos; };
    // 0.355 × 100 is about 35.5 and shows 35, so fractions are cut. The conversion has to allow
    // for rounding error before it cuts, or 1.15 would show as 114%. Text and slider position part
    // only outside the range: a scale of 4.0 reads 400% while its slider rests at 130. NaN shows a
    // dash and puts the slider at 0.
    const Row rows[] = {
        {0.2, 1.0, 0.8, "20%", "100%", "80%", 20, 100, 80},
        // A step's value in double precision (1.15 × 100 = 114.99999999999999) still shows its step.
        {0.35, 1.15, 0.55, "35%", "115%", "55%", 35, 115, 55},
        {0.355, 1.0, 1.0, "35%", "100%", "100%", 35, 100, 100},
        // Outside a slider's range the slider rests at its end; the text tells the value.
        {1.0, 4.0, 0.1, "100%", "400%", "10%", 80, 130, 40},
        {kNaN, 1.0, 0.8, "\u2014", "100%", "80%", 0, 100, 80},
    };
    for (const auto& r : rows) {
        in.glassOpacity = r.opacity;
        in.textScale = r.scale;
        in.textColorBrightness = r.contrast;
        const PanelView v = presentPanel(in);
        EXPECT_EQ(v.opacityText, r.opacityText) << r.opacity;
        EXPECT_EQ(v.textScaleText, r.scaleText) << r.scale;
        EXPECT_EQ(v.contrastText, r.contrastText) << r.contrast;
        EXPECT_EQ(v.opacityPosition, r.opacityPos) << r.opacity;
        EXPECT_EQ(v.textScalePosition, r.scalePos) << r.scale;
        EXPECT_EQ(v.contrastPosition, r.contrastPos) << r.contrast;
        // What a screen reader reads of each slider: the figure drawn beside it, in words.
        const auto spoken = [](std::string shown) {
            // Turns "20%" into "20 percent" and leaves the dash as it is. back() needs at least
            // one character, which every expected text has.
            return shown.back() == '%' ? shown.substr(0, shown.size() - 1) + " percent" : shown;
        };
        EXPECT_EQ(v.opacityValueText, spoken(r.opacityText)) << r.opacity;
        EXPECT_EQ(v.textScaleValueText, spoken(r.scaleText)) << r.scale;
        EXPECT_EQ(v.contrastValueText, spoken(r.contrastText)) << r.contrast;
    }
    // The way back from slider position to stored value. The comparison is exact, so the result
    // must be the very double that the literal 1.15 stands for.
    EXPECT_EQ(sliderValue(115), 1.15);
    in.glassVariant = GlassVariant::c;
    const PanelView v = presentPanel(in);
    EXPECT_EQ(v.previewStyleText, "Style C");
    EXPECT_EQ(v.glassVariantIndex, 2);
    // Guards the indexing below, which reaches the last section at 8.
    ASSERT_EQ(v.sections.size(), 9u);
    EXPECT_EQ(v.sections[6].label, "WiFi");
    EXPECT_FALSE(v.sections[6].on);
    EXPECT_EQ(v.sections[8].label, "Top Processes");
    EXPECT_TRUE(v.sections[8].on);
}

TEST(SettingsPresenters, PrivacyCountsHostFolderAndFailure) {
    PrivacyInput in;
    in.historyCount = 1;
    in.insightCount = 12345;
    in.publicIPURL = "https://api.ipify.org/";
    in.dataFolder = "~/.local/share/Vexlor";
    PrivacyView v = presentPrivacy(in);
    EXPECT_EQ(v.historyText, "1 readings");
    // Counts are printed without digit grouping.
    EXPECT_EQ(v.insightsText, "12345 kept");
    EXPECT_EQ(v.notificationsText, "Off");
    EXPECT_EQ(v.locationText, "~/.local/share/Vexlor");
    EXPECT_EQ(v.publicIPFooter,
              "When on, Vexlor sends an HTTPS request to api.ipify.org. This is the only network request Vexlor makes "
              "on its own.");
    EXPECT_FALSE(v.eraseFailureText);

    // The host the lookup really asks, from a configured address; outside text stays plain.
    in.publicIPURL = "https://user@ip.example:8443/plain";
    in.dataFolder = "/data/odd\nname";
    // The first number is the history's error and the second the baseline's; 0 means that part did
    // not fail.
    in.lastErase = {EACCES, 0};
    in.notificationsEnabled = true;
    v = presentPrivacy(in);
    // The full stop right after the host shows that the user name, port and path were all left
    // out.
    EXPECT_NE(v.publicIPFooter.find("request to ip.example."), std::string::npos) << v.publicIPFooter;
    // An address the lookup refuses is named nowhere: no host is contacted.
    for (const char* refused : {"http://127.0.0.1:8766/ip.txt", "https://", "ftp://ip.example/"}) {
        // One address has the wrong scheme although it points at this computer, one has https but
        // no host, and one has a scheme that is not for the web.
        in.publicIPURL = refused;
        EXPECT_EQ(presentPrivacy(in).publicIPFooter,
                  "When on, Vexlor contacts no host: the public-IP lookup refuses the stored address, which is not an "
                  "https address with a host name. Vexlor makes no network request on its own.")
            << refused;
    }
    in.publicIPURL = "https://user@ip.example:8443/plain";
    // This view was made before the loop, from the folder name with a line break in it. The break
    // must not reach the label as it is.
    EXPECT_EQ(v.locationText.find('\n'), std::string::npos);
    EXPECT_EQ(v.eraseFailureText, "Could not erase the stored history: Permission denied");
    EXPECT_EQ(v.notificationsText, "On");
}

TEST(SettingsPresenters, AClearOfTheInsightLogThatLeftItsFileSaysWhy) {
    // A clear whose write failed (a full disk) was said to be done: the log came back at the next
    // start, each record counted once more.
    const struct {
        // Holds either an error number from a failed write or a NotKept. A NotKept without an
        // obstacle means that another instance holds the lock; with one, that the lock could not
        // be made, and the text then names the path and the reason.
        StoredFileErase clear;
        std::optional<std::string> text;
    } cases[] = {
        {{}, std::nullopt},
        {{ENOSPC}, "Could not erase the insight log: No space left on device"},
        {{0, NotKept{}}, "Nothing was erased: another Vexlor keeps the insight log. This Vexlor cleared only what it showed."},
        {{0, NotKept{kLinked}},
         "Nothing was erased: /home/al/.local/share/Vexlor/app.lock is a symbolic link, so this Vexlor keeps no "
         "insight log there. This Vexlor cleared only what it showed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(""));
        EXPECT_EQ(presentInsightLogClearFailure(c.clear), c.text);
    }
}

TEST(SettingsPresenters, AnEraseSaysWhichFileStaysAndWhy) {
    // A baseline that could not be saved empty once went unsaid: back at the next start after
    // an erase that looked done.
    struct Case {
        // The fields are the history's error, the baseline's error, and then the hold that refused
        // each of them. A reason shared by both files is said once, while different reasons go in
        // brackets after each file. "Nothing was erased" needs both files refused for the same
        // reason; if one is refused, or the reasons differ, the text says "Could not erase".
        LocalHistoryErase erase;
        std::optional<std::string> text;
    } cases[] = {
        {{0, 0}, std::nullopt},
        {{EACCES, 0}, "Could not erase the stored history: Permission denied"},
        {{0, EACCES}, "Could not erase the learned baseline: Permission denied"},
        {{EROFS, EROFS}, "Could not erase the stored history or the learned baseline: Read-only file system"},
        {{EAGAIN, EISDIR},
         "Could not erase the stored history (Resource temporarily unavailable) or the learned baseline (Is a "
         "directory)"},
        // Neither file this Vexlor's to erase: why, as each store's hold said it as it refused.
        {{0, 0, NotKept{}, NotKept{}},
         "Nothing was erased: another Vexlor keeps the stored history and the learned baseline. This Vexlor cleared "
         "only what it showed."},
        {{0, 0, NotKept{kLinked}, NotKept{kLinked}},
         "Nothing was erased: /home/al/.local/share/Vexlor/app.lock is a symbolic link, so this Vexlor keeps no "
         "history there. This Vexlor cleared only what it showed."},
        {{0, 0, NotKept{kLinked}, std::nullopt},
         "Could not erase the stored history: /home/al/.local/share/Vexlor/app.lock is a symbolic link"},
        {{0, 0, NotKept{}, NotKept{kLinked}},
         "Could not erase the stored history (another Vexlor keeps it) or the learned baseline "
         "(/home/al/.local/share/Vexlor/app.lock is a symbolic link)"},
    };
    for (const auto& c : cases) {
        // The error numbers go into the trace because the case that succeeds has no text to tell
        // it by.
        SCOPED_TRACE(std::to_string(c.erase.history) + " " + std::to_string(c.erase.baseline) + " " +
                     c.text.value_or(""));
        EXPECT_EQ(presentEraseFailure(c.erase), c.text);
        // The same outcome goes through the privacy page too, so the page cannot word it
        // differently from the presenter.
        PrivacyInput in;
        in.lastErase = c.erase;
        EXPECT_EQ(presentPrivacy(in).eraseFailureText, c.text);
    }
}

TEST(EraseTexts, WhileThisVexlorKeepsNoDataFolderTheQuestionAndTheAnswerSayWhy) {
    // With a symbolic link in the lock file's place, no other Vexlor ran, but the question and the
    // answer of Erase History… and of the insight log's Clear… said another one kept them.
    const std::string home = "/home/al/.local/share/Vexlor/";
    const std::string notKept = ", so this Vexlor keeps no ";
    const std::string nothing = "Nothing was erased: ";
    const std::string cleared = " there. This Vexlor cleared only what it showed.";
    // Builds the expected question from its parts, so the cases differ only in the reason and the
    // name of the data.
    const auto asked = [](const std::string& why, const char* data) {
        return QString::fromStdString(why + ", so this Vexlor keeps no " + data +
                                      " there and nothing stored on this computer is erased: this Vexlor clears only "
                                      "what it shows.");
    };
    struct Case {
        const char* what;
        // The instance that holds the lock erases for real and needs no warning, so the obstacle
        // matters only when this is false.
        bool keeps;
        // Without a value, another instance is the reason. With one, no other instance is blamed,
        // and the path and its state are named.
        std::optional<LockObstacle> obstacle;
        std::string why;  // as said, for a lock that cannot be made
    } cases[] = {
        {"its keeper", true, std::nullopt, ""},
        {"beside, or lost to, a keeper", false, std::nullopt, ""},
        {"a symbolic link", false, LockObstacle{home + "app.lock", "is a symbolic link"},
         home + "app.lock is a symbolic link"},
        {"a folder", false, LockObstacle{home + "app.lock", "is a folder"}, home + "app.lock is a folder"},
        {"a FIFO", false, LockObstacle{home + "app.lock", "is not a plain file"}, home + "app.lock is not a plain file"},
        {"a folder that cannot be made", false,
         LockObstacle{"/home/al/.local/share", "cannot be made (Permission denied)"},
         "/home/al/.local/share cannot be made (Permission denied)"},
        // Outside text as the footer's help shows it; the platform's words stay out of the path.
        {"a path with a control character, a Mac and a marker", false,
         LockObstacle{"/home/my Mac/%2\n\x1b[2J/app.lock", "is a symbolic link"},
         "/home/my Mac/%2\uFFFD\uFFFD[2J/app.lock is a symbolic link"},
    };
    // The last path contains "%2", which chained QString::arg calls would take for a placeholder
    // and fill in. Its newline and escape character each become one U+FFFD, and the rest of the
    // path must come through unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto historyWarning = presentEraseWarning(ErasedData::historyAndBaseline, c.keeps, c.obstacle);
        const auto logWarning = presentEraseWarning(ErasedData::insightLog, c.keeps, c.obstacle);
        if (c.keeps) {
            EXPECT_EQ(historyWarning, std::nullopt);
            EXPECT_EQ(logWarning, std::nullopt);
            continue;
        }
        // The question before an erase and the answer after it get the same obstacle, so both must
        // give the same reason.
        const NotKept why{c.obstacle};
        if (!c.obstacle) {
            // Word for word as before.
            EXPECT_EQ(historyWarning,
                      QStringLiteral("Another Vexlor keeps the stored history and the learned baseline, so nothing "
                                     "stored on this computer is erased: this Vexlor clears only what it shows."));
            EXPECT_EQ(logWarning, QStringLiteral("Another Vexlor keeps the insight log, so nothing stored on this "
                                                 "computer is erased: this Vexlor clears only what it shows."));
            EXPECT_EQ(presentNothingErased(ErasedData::historyAndBaseline, why),
                      "Nothing was erased: another Vexlor keeps the stored history and the learned baseline. This "
                      "Vexlor cleared only what it showed.");
            EXPECT_EQ(presentNothingErased(ErasedData::insightLog, why),
                      "Nothing was erased: another Vexlor keeps the insight log. This Vexlor cleared only what it "
                      "showed.");
            continue;
        }
        EXPECT_EQ(historyWarning, asked(c.why, "history"));
        EXPECT_EQ(logWarning, asked(c.why, "insight log"));
        // The question speaks of what will be cleared and the answer of what was, so the endings
        // differ while the reason in the middle is the same.
        EXPECT_EQ(presentNothingErased(ErasedData::historyAndBaseline, why), nothing + c.why + notKept + "history" + cleared);
        EXPECT_EQ(presentNothingErased(ErasedData::insightLog, why), nothing + c.why + notKept + "insight log" + cleared);
    }
}

TEST(SettingsPresenters, CommandsStartTheLauncherAsOneWord) {
    struct Row { const char* path; const char* word; };
    // A plain path stays bare, and one with a space or a shell character goes in single quotes,
    // where $( ) and ; have no effect. A single quote cannot stand inside single quotes, so it
    // closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    const Row rows[] = {
        {"/usr/local/bin/Vexlor", "/usr/local/bin/Vexlor"},
        {"/home/al/My Apps/Vexlor", "'/home/al/My Apps/Vexlor'"},
        {"/opt/it's/Vexlor", "'/opt/it'\\''s/Vexlor'"},
        {"/opt/$(id);x/Vexlor", "'/opt/$(id);x/Vexlor'"},
    };
    for (const auto& r : rows) EXPECT_EQ(shellWord(r.path), r.word) << r.path;

    const auto rows0 = presentCommands("/opt/v/Vexlor", std::nullopt);
    // The launcher's path is put before each set of arguments, so a copied command runs the same
    // program from any folder.
    EXPECT_EQ(rows0, (std::vector<CommandRow>{
                         {"mcp", "/opt/v/Vexlor --mcp", "Copy"},
                         {"status", "/opt/v/Vexlor --cli status", "Copy"},
                         {"top", "/opt/v/Vexlor --cli top --by memory --limit 10", "Copy"},
                         {"ports", "/opt/v/Vexlor --cli ports", "Copy"},
                     }));
    // The second argument is the id of the row copied last. Only that row's button changes, so the
    // other commands still offer to be copied.
    const auto copied = presentCommands("/opt/v/Vexlor", std::string("top"));
    for (const auto& r : copied) EXPECT_EQ(r.buttonText, r.id == "top" ? "Copied" : "Copy") << r.id;
}

TEST(SettingsPresenters, AboutShowsVersionLogCommandAndLibraries) {
    AboutView v = presentAbout(std::string("0.1.0"), std::string("v0.1.0-12-gabc1234"), false);
    EXPECT_EQ(v.versionText, "Version 0.1.0 (v0.1.0-12-gabc1234)");
    // The last argument says whether the log command has just been copied, and it changes nothing
    // but the button.
    EXPECT_EQ(v.copyButtonText, "Copy Log Command");
    // The field the journal logging writes, and the subsystem every logger uses.
    EXPECT_EQ(v.logCommand, "journalctl --since \"-30min\" -p info VEXLOR_SUBSYSTEM=com.korvadesh.heltor");
    // Each library is searched for on its own, so the text around the names may change, but
    // dropping a name fails with that name in the message.
    for (const char* library : {"Qt", "fmt", "simdjson", "nlohmann-json", "libnl", "libxcb", "libpulse", "libsystemd",
                                "libcurl"}) {
        EXPECT_NE(v.attributionText.find(library), std::string::npos) << library;
    }
    // A missing build description shows as a question mark in its brackets, and a missing version
    // does the same below, so the line keeps its shape.
    v = presentAbout(std::string("0.1.0"), std::nullopt, true);
    EXPECT_EQ(v.versionText, "Version 0.1.0 (?)");
    EXPECT_EQ(v.copyButtonText, "Copied");
    EXPECT_EQ(presentAbout(std::nullopt, std::string(""), false).versionText, "Version ? (?)");
}
