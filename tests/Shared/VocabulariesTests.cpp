/*
 * Checks the closed sets of named values that are saved, shown and bound to keys. Each type turns
 * its cases into raw texts and back; a shared template verifies this for four of them, and tables
 * verify labels, symbols, tints and shortcuts. A marking translator reveals which labels pass
 * through translation. It is installed for the whole application and taken off before its test
 * ends, because other tests here expect untranslated labels. For the three types tested with JSON
 * the raw text is also the stored form, so a changed spelling would make saved values unreadable.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "Shared/HeltorTab.h"
#include "Shared/SettingsTab.h"
#include "Shared/SystemMetrics.h"

using namespace heltor;

namespace heltor {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads sit in the namespace
// of the types. Failed comparisons then show the raw text.
void PrintTo(MetricType v, std::ostream* os) { *os << v.rawValue(); }
void PrintTo(PopoverSection v, std::ostream* os) { *os << v.rawValue(); }
void PrintTo(MenuBarItem v, std::ostream* os) { *os << v.rawValue(); }
void PrintTo(HeltorTab v, std::ostream* os) { *os << v.rawValue(); }
}  // namespace heltor

namespace {

// For each vocabulary: allCases is the declaration order, every raw text makes its own case back,
// id is the raw text, hashing tells every case apart, and texts that differ in case or spacing
// make no case.
template <class V>
void expectRoundTrips(const std::vector<std::string>& rawInOrder, const std::vector<std::string>& unknown) {
    std::vector<std::string> actual;
    for (V v : V::allCases()) actual.emplace_back(v.rawValue());
    // Comparing whole lists catches a reordered, missing or extra case as well as a misspelt one.
    EXPECT_EQ(actual, rawInOrder);

    for (V v : V::allCases()) {
        const auto back = V::fromRawValue(v.rawValue());
        // This has to be an ASSERT: the next line dereferences the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(back.has_value()) << v.rawValue();
        EXPECT_EQ(*back, v);
        EXPECT_EQ(v.id(), v.rawValue());
    }
    // Building the set needs std::hash<V>. Equal values collapse, so a smaller size would mean
    // that two cases compare equal.
    const std::unordered_set<V> distinct(V::allCases().begin(), V::allCases().end());
    EXPECT_EQ(distinct.size(), rawInOrder.size());

    for (const auto& text : unknown) EXPECT_EQ(V::fromRawValue(text), std::nullopt) << '"' << text << '"';
}

// Answers every lookup of the two contexts the vocabularies use, so a test can see which texts
// go through the translation catalogue and under which key.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override {
        const QString c = QString::fromUtf8(context);
        if (c == u"Vexlor") return u'<' + QString::fromUtf8(sourceText) + u'>';
        if (c == u"QShortcut" && QByteArrayView(sourceText) == "Ctrl") return QStringLiteral("Strg");
        // A null QString tells Qt that this translator has no entry, so the source text is used.
        // That is why "Alt" stays as it is while "Ctrl" becomes "Strg".
        return {};
    }
    // A QTranslator without a loaded catalogue counts as empty, and installTranslator() returns
    // false for an empty one. The override lets the ASSERT_TRUE on that call pass.
    bool isEmpty() const override { return false; }
};

}  // namespace

TEST(MetricType, RoundTripsAndOrder) {
    // "gpu" is a popover section and a menu bar item but not a metric, so it must fail here.
    expectRoundTrips<MetricType>({"cpu", "memory", "network", "battery", "disk"},
                                 {"CPU", "Memory", "gpu", "", " cpu", "cpu "});
}

TEST(MetricType, LabelsAndSymbols) {
    struct R { MetricType type; const char* label; const char* symbol; };
    const std::array<R, 5> rows{{
        {MetricType::cpu, "CPU", "cpu.fill"},
        {MetricType::memory, "Memory", "memorychip.fill"},
        {MetricType::network, "Network", "network"},
        {MetricType::battery, "Battery", "battery.75percent"},
        {MetricType::disk, "Disk", "internaldrive.fill"},
    }};
    for (const auto& r : rows) {
        EXPECT_EQ(r.type.label(), r.label);
        EXPECT_EQ(r.type.sfSymbol(), r.symbol);
    }
}

TEST(PopoverSection, RoundTripsAndOrder) {
    expectRoundTrips<PopoverSection>(
        {"cpu", "gpu", "memory", "battery", "system", "disk", "wifi", "network", "processes"},
        {"Processes", "WiFi", "Top Processes", "topProcesses", ""});
    // Raw text and label differ for this section. Only "processes" reads back; the label "Top
    // Processes" is among the unknown texts above.
    EXPECT_EQ(PopoverSection::fromRawValue("processes"), PopoverSection(PopoverSection::processes));
    EXPECT_EQ(PopoverSection(PopoverSection::processes).label(), "Top Processes");
}

TEST(MenuBarItem, RoundTripsAndOrder) {
    // Matching is exact: "fanRpm" fails although "fanRPM" exists, and the label "Local IP" does
    // not stand for "ip".
    expectRoundTrips<MenuBarItem>({"cpuUsage", "cpuTemp", "fanRPM", "gpu", "power", "memory", "networkDown",
                                   "networkUp", "battery", "batteryTime", "disk", "ip"},
                                  {"CPUUsage", "cpuusage", "IP", "fanRpm", "Local IP", ""});
}

// With a catalogue installed, the localized labels come back translated under their English text;
// the fixed ones never go through it.
TEST(Vocabularies, LocalizedAndFixedLabels) {
    MarkingTranslator translator;
    // Installing needs an application object; without one the call returns false and the test
    // stops here.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));

    // Angle brackets mark a label that was looked up, so the bare CPU, GPU, Disk and WiFi must
    // come back exactly as written.
    const std::array<std::pair<PopoverSection, const char*>, 9> sections{{
        {PopoverSection::cpu, "CPU"},
        {PopoverSection::gpu, "GPU"},
        {PopoverSection::memory, "<Memory>"},
        {PopoverSection::battery, "<Battery>"},
        {PopoverSection::system, "<System>"},
        {PopoverSection::disk, "Disk"},
        {PopoverSection::wifi, "WiFi"},
        {PopoverSection::network, "<Network>"},
        {PopoverSection::processes, "<Top Processes>"},
    }};
    for (const auto& [section, label] : sections) EXPECT_EQ(section.label(), label) << section.rawValue();

    // Every menu bar label is looked up, even where the section of the same name is fixed: the
    // disk item gives "<Disk Usage>" while the disk section gives plain "Disk".
    const std::array<std::pair<MenuBarItem, const char*>, 12> items{{
        {MenuBarItem::cpuUsage, "<CPU Usage>"},
        {MenuBarItem::cpuTemp, "<CPU Temperature>"},
        {MenuBarItem::fanRPM, "<Fan Speed>"},
        {MenuBarItem::gpu, "<GPU Usage>"},
        {MenuBarItem::power, "<System Power>"},
        {MenuBarItem::memory, "<Memory>"},
        {MenuBarItem::networkDown, "<Network Down>"},
        {MenuBarItem::networkUp, "<Network Up>"},
        {MenuBarItem::battery, "<Battery>"},
        {MenuBarItem::batteryTime, "<Battery Time>"},
        {MenuBarItem::disk, "<Disk Usage>"},
        {MenuBarItem::ip, "<Local IP>"},
    }};
    for (const auto& [item, label] : items) EXPECT_EQ(item.label(), label) << item.rawValue();

    // No metric label may be looked up, not even "Memory", which is translated as a section and as
    // a menu bar item. front() needs a non-empty label.
    for (MetricType type : MetricType::allCases()) EXPECT_NE(type.label().front(), '<') << type.rawValue();

    // Shortcut texts use Qt's own translations of the modifier names.
    EXPECT_EQ(HeltorTab(HeltorTab::sound).shortcutLabel(), "Strg+Alt+1");

    QCoreApplication::removeTranslator(&translator);
    // The same calls give English again once the translator is gone, so labels must be worked out
    // at each call and not cached from the first one.
    EXPECT_EQ(MenuBarItem(MenuBarItem::ip).label(), "Local IP");
    EXPECT_EQ(HeltorTab(HeltorTab::sound).shortcutLabel(), "Ctrl+Alt+1");
}

TEST(Vocabularies, JSONIsTheRawText) {
    using nlohmann::json;
    EXPECT_EQ(json(MetricType::battery), json("battery"));
    EXPECT_EQ(json(PopoverSection::processes), json("processes"));
    EXPECT_EQ(json(MenuBarItem::networkDown), json("networkDown"));

    EXPECT_EQ(json("disk").get<MetricType>(), MetricType::disk);
    EXPECT_EQ(json("wifi").get<PopoverSection>(), PopoverSection::wifi);
    EXPECT_EQ(json("ip").get<MenuBarItem>(), MenuBarItem::ip);
    EXPECT_EQ(json(MetricType(MetricType::cpu)), json("cpu"));
    // By default nlohmann::json treats an enum as its number, so the nested Case needs a
    // conversion of its own to read "gpu".
    EXPECT_EQ(json("gpu").get<PopoverSection::Case>(), PopoverSection::gpu);

    // A saved order round-trips as a list of raw texts.
    const std::vector<MenuBarItem> order{MenuBarItem::memory, MenuBarItem::cpuUsage, MenuBarItem::ip};
    const json saved = order;
    // JSON arrays compare element by element, so this checks the order of the items and not just
    // which ones are present.
    EXPECT_EQ(saved, json::parse(R"(["memory","cpuUsage","ip"])"));
    EXPECT_EQ(saved.get<std::vector<MenuBarItem>>(), order);

    // Unknown texts and non-strings fail rather than falling back to some case.
    EXPECT_THROW(json("Disk").get<MetricType>(), json::type_error);
    EXPECT_THROW(json("Processes").get<PopoverSection>(), json::type_error);
    EXPECT_THROW(json("").get<MenuBarItem>(), json::type_error);
    EXPECT_THROW(json(3).get<MenuBarItem>(), json::type_error);
    EXPECT_THROW(json(nullptr).get<MetricType>(), json::type_error);
    // One unknown entry rejects the whole list; the valid "memory" before it is not returned on
    // its own.
    EXPECT_THROW(json::parse(R"(["memory","bogus"])").get<std::vector<MenuBarItem>>(), json::type_error);
}

TEST(HeltorTab, RoundTripsAndOrder) {
    // Tab raw texts are capitalised, so "cpu", which is valid for a metric or a section, fails
    // here.
    expectRoundTrips<HeltorTab>({"Overview", "CPU", "Memory", "Disk", "Network", "GPU", "Battery", "Developer",
                                 "History", "Diagnosis", "Sound", "Bluetooth"},
                                {"overview", "cpu", "OVERVIEW", "Wifi", "Settings", ""});
    EXPECT_EQ(HeltorTab::fromRawValue("Overview"), HeltorTab(HeltorTab::overview));
}

TEST(HeltorTab, Table) {
    struct R {
        HeltorTab tab;
        const char* symbol;
        SRGBColor tint;
        KeyboardShortcut shortcut;
        const char* label;
        bool hasAppTable;
    };
    const KeyModifiers cmd{.command = true};
    const KeyModifiers optCmd{.command = true, .option = true};
    // The first ten tabs take the digits 1 to 9 and then 0 with Command; the last two start again
    // at 1 with Option added, which keeps all twelve shortcuts distinct. The tabs from cpu to
    // battery are the six with an app table.
    const std::array<R, 12> rows{{
        {HeltorTab::overview, "square.grid.2x2", {0.24, 0.78, 0.70, 1}, {'1', cmd}, "Ctrl+1", false},
        {HeltorTab::cpu, "cpu", {0.33, 0.58, 1.0, 1}, {'2', cmd}, "Ctrl+2", true},
        {HeltorTab::memory, "memorychip", {0.64, 0.52, 1.0, 1}, {'3', cmd}, "Ctrl+3", true},
        {HeltorTab::disk, "internaldrive", {0.96, 0.67, 0.25, 1}, {'4', cmd}, "Ctrl+4", true},
        {HeltorTab::network, "network", {0.27, 0.76, 0.62, 1}, {'5', cmd}, "Ctrl+5", true},
        {HeltorTab::gpu, "cube.transparent", {0.93, 0.42, 0.56, 1}, {'6', cmd}, "Ctrl+6", true},
        {HeltorTab::battery, "battery.75percent", {0.40, 0.80, 0.42, 1}, {'7', cmd}, "Ctrl+7", true},
        {HeltorTab::developer, "chevron.left.forwardslash.chevron.right", {0.98, 0.50, 0.33, 1}, {'8', cmd}, "Ctrl+8", false},
        {HeltorTab::history, "clock.arrow.circlepath", {0.36, 0.72, 0.92, 1}, {'9', cmd}, "Ctrl+9", false},
        {HeltorTab::diagnosis, "stethoscope", {0.24, 0.78, 0.70, 1}, {'0', cmd}, "Ctrl+0", false},
        {HeltorTab::sound, "speaker.wave.2", {0.95, 0.42, 0.47, 1}, {'1', optCmd}, "Ctrl+Alt+1", false},
        {HeltorTab::bluetooth, "dot.radiowaves.left.and.right", {0.35, 0.60, 1.0, 1}, {'2', optCmd}, "Ctrl+Alt+2", false},
    }};
    for (const auto& r : rows) {
        // Adds the tab's name to any failure in this row, since the comparisons below do not say
        // which tab they belong to.
        SCOPED_TRACE(std::string(r.tab.rawValue()));
        EXPECT_EQ(r.tab.sfSymbol(), r.symbol);
        EXPECT_EQ(r.tab.tintColor(), r.tint);
        EXPECT_EQ(r.tab.keyboardShortcut(), r.shortcut);
        EXPECT_EQ(r.tab.shortcutLabel(), r.label);
        EXPECT_EQ(r.tab.hasAppTable(), r.hasAppTable);
    }
    // Two tabs share one tint, so a colour cannot be used to tell tabs apart.
    EXPECT_EQ(HeltorTab(HeltorTab::diagnosis).tintColor(), HeltorTab(HeltorTab::overview).tintColor());
}

TEST(HeltorTab, GroupsAndQtBinding) {
    const std::vector<HeltorTab> primary(HeltorTab::primary().begin(), HeltorTab::primary().end());
    const std::vector<HeltorTab> secondary(HeltorTab::secondary().begin(), HeltorTab::secondary().end());
    const std::vector<HeltorTab> all(HeltorTab::allCases().begin(), HeltorTab::allCases().end());
    // The groups split allCases() after its tenth entry: ten primary tabs, then two secondary
    // ones, with none left out or listed twice. A tab added to either group moves these figures.
    EXPECT_EQ(primary, std::vector<HeltorTab>(all.begin(), all.begin() + 10));
    EXPECT_EQ(primary.back(), HeltorTab::diagnosis);
    EXPECT_EQ(secondary, (std::vector<HeltorTab>{HeltorTab::sound, HeltorTab::bluetooth}));

    // Command binds as Ctrl and Option as Alt.
    EXPECT_EQ(HeltorTab(HeltorTab::overview).keyboardShortcut().qtKeyCombination(),
              QKeyCombination(Qt::ControlModifier, Qt::Key_1));
    EXPECT_EQ(HeltorTab(HeltorTab::diagnosis).keyboardShortcut().qtKeyCombination(),
              QKeyCombination(Qt::ControlModifier, Qt::Key_0));
    EXPECT_EQ(HeltorTab(HeltorTab::sound).keyboardShortcut().qtKeyCombination(),
              QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_1));
    // No tab in the table uses Shift, so this hand-built shortcut is what covers it, along with
    // the order of the modifiers in the text: Ctrl, Alt, Shift.
    const KeyboardShortcut all3{'9', {.command = true, .option = true, .shift = true}};
    EXPECT_EQ(all3.nativeText(), "Ctrl+Alt+Shift+9");
    EXPECT_EQ(all3.qtKeyCombination(), QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_9));
}

TEST(Vocabularies, SettingsTab) {
    std::vector<std::string> titles;
    for (const SettingsTab t : SettingsTab::allCases()) {
        titles.emplace_back(t.rawValue());
        // Comparing the optional with a plain value is false when it is empty, so an unreadable
        // title fails here without a separate check.
        EXPECT_EQ(SettingsTab::fromRawValue(t.rawValue()), t);
    }
    // These raw texts are spelt like titles, with capitals and a space in "Menu Bar", and matching
    // is exact: "general" below makes no tab.
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Menu Bar", "Insights", "Permissions", "About"}));
    EXPECT_EQ(SettingsTab(SettingsTab::permissions).sfSymbol(), "lock.shield");
    EXPECT_FALSE(SettingsTab::fromRawValue("general"));
    EXPECT_FALSE(SettingsTab::fromRawValue("Alerts"));
}
