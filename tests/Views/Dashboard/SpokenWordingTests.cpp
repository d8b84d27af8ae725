/*
 * Builds the presenters' models and a few real widgets from fixed metrics and compares the text
 * they offer a screen reader with the wording expected. Each case pairs a function that produces
 * the spoken text with the string it must equal, and a single loop at the end runs them all. Where
 * a percent is also printed on screen, the case joins the printed and the spoken form into one
 * string, so the two cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>

#include <cmath>
#include <functional>

#include "Heltor/Services/Insights/Insight.h"
#include "Heltor/Views/Dashboard/DiskScreen.h"
#include "Heltor/Views/Dashboard/Sound/VolumeSlider.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Presenters/CPUPresenter.h"
#include "Heltor/Views/Presenters/InsightRowModel.h"
#include "Heltor/Views/Presenters/OverviewPresenters.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/Formatters.h"

// How the screens word what a screen reader says of a figure: the figure before the phrase that
// says what it is, one full stop between two parts, a percent said in words and whole, and a bar
// beside a printed percent saying that percent, each surface keeping its own rounding.

using namespace heltor;

namespace {

// The value a screen reader prints from an element's value interface: as many decimals as its
// smallest step has (Orca's rule), so a step of a tenth prints "99.0".
QString printedValue(QAccessibleValueInterface* value) {
    // A step of 0.1 gives -log10 = 1, so one decimal; a step of 1 gives none. Steps above 1 would
    // come out negative and are held at 0, and a missing or zero step skips the logarithm and
    // prints a whole number.
    const double step = value->minimumStepSize().toDouble();
    const int decimals = step > 0 ? static_cast<int>(std::ceil(std::max(0.0, -std::log10(step)))) : 0;
    return QString::number(value->currentValue().toDouble(), 'f', decimals);
}

// The text is read only when the loop calls the function, while the expected string is made as the
// table is built.
struct Wording {
    const char* where;
    std::function<QString()> read;
    QString expected;
};

}  // namespace

TEST(SpokenWording, FiguresComeBeforeTheirPhraseWithOneStopBetweenPartsAndPercentsAsPrinted) {
    const Wording cases[] = {
        {"the Overview's Memory block: the figure, then what it is",
         [] {
             // Sections 0 to 1 keep the block's name and the phrase after it, and drop whatever
             // follows the second comma. The expected text goes through the same formatters, so
             // this case pins the order of the words and not the number format.
             SystemMetrics m = SystemMetrics::empty();
             m.memory.used = 684'100'000;
             m.memory.total = 25'275'000'000;
             return overview::metricBlocks(m, {})[1].accessibleName.section(QStringLiteral(", "), 0, 1);
         },
         QStringLiteral("Memory, ") + qtext(heltor::Display::bytes(684'100'000).number) + u' ' +
             qtext(heltor::Display::bytes(684'100'000).unit) + QStringLiteral(" in use of ") +
             qtext(Formatters::formatBytes(25'275'000'000))},
        {"the Overview's Disk block",
         [] {
             SystemMetrics m = SystemMetrics::empty();
             m.disk.totalSpace = 256'000'000'000;
             m.disk.freeSpace = 79'240'000'000;
             // Used space comes to 176.76 billion bytes, well away from the free figure, so a name
             // that spoke of used space would fail the comparison.
             m.disk.usedSpace = m.disk.totalSpace - m.disk.freeSpace;
             return overview::metricBlocks(m, {})[3].accessibleName.section(QStringLiteral(", "), 0, 1);
         },
         QStringLiteral("Disk, ") + qtext(heltor::Display::storage(79'240'000'000).number) + u' ' +
             qtext(heltor::Display::storage(79'240'000'000).unit) + QStringLiteral(" free of ") +
             qtext(Formatters::formatStorage(256'000'000'000))},
        {"an insight row: its detail's full stop, then the state",
         [] {
             Insight insight;
             insight.kind = InsightKind::systemCPU;
             insight.title = "Computer is busy";
             insight.detail = "CPU at 95% for 27 minutes.";
             insight.isActive = true;
             insight.lastSeen = Date::fromUnix(1'700'000'000);
             // Only the second comma-separated part is compared, which works because the detail
             // itself holds no comma.
             return insightRowModel(insight, nullptr, Date::fromUnix(1'700'000'060))
                 .accessibleName.section(QStringLiteral(", "), 1, 1);
         },
         QStringLiteral("CPU at 95% for 27 minutes. Ongoing")},
        {"the Sound tab's volume slider: its number as a reader prints it, and its words",
         [] {
             VolumeSlider slider(Qt::blue);
             // Both forms must be whole: a value step of a tenth would make printedValue add a
             // decimal, and the text would no longer start with "99,".
             slider.setFraction(0.994);
             QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&slider);
             return printedValue(element->valueInterface()) + QStringLiteral(", ") + element->text(QAccessible::Value);
         },
         QStringLiteral("99, 99 percent")},
        {"the Disk tab's Startup Disk meter beside \"Full\"",
         [] {
             DiskMetrics disk = DiskMetrics::empty();
             disk.totalSpace = 1'000'000'000'000;
             // 227.5 of 1000 billion is 22.75 %, which rounds to 23 and cuts to 22, so the case
             // shows that the meter speaks the rounded figure printed beside it.
             disk.usedSpace = 227'500'000'000;
             disk.freeSpace = disk.totalSpace - disk.usedSpace;
             const DiskScreenContent content = presentDiskScreen(disk, {}, MetricHistory(2), MetricHistory(2));
             StartupDiskPanel panel;
             panel.setContent(content.startup);
             return content.startup.full + QStringLiteral(", ") + panel.meter()->accessibleValueText();
         },
         QStringLiteral("23%, 23 percent")},
        {"the CPU tab's System tile's meter beside its figure",
         [] {
             SystemMetrics m = SystemMetrics::empty();
             // 7.8 % is printed as 8; a meter that cut its level instead would say 7.
             m.cpu.systemUsage = 0.078;
             const TileContent content = presentCPUScreen(m, {}, MetricHistory(2), MetricHistory(2)).tiles[1];
             StatTile tile(content);
             return content.value + u' ' + content.unit.value_or(QString()) + QStringLiteral(", ") +
                    tile.findChild<Meter*>()->accessibleValueText();
         },
         QStringLiteral("8 %, 8 percent")},
        {"a bar with no percent beside it: its level rounded down",
         [] { return Meter::percentText(0.379); },
         QStringLiteral("37 percent")},
    };
    // Failures do not stop the loop, so one run reports every case that differs, each labelled
    // with its place.
    for (const Wording& c : cases) EXPECT_EQ(c.read().toStdString(), c.expected.toStdString()) << c.where;
}
