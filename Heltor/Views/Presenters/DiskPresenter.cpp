/*
 * Builds what the Disk tab shows above its table from one disk reading, the app groups and two
 * rate histories. presentDiskScreen fills the hero, then five tiles in a fixed order, then the
 * startup disk panel, and returns them by value. Reads and writes keep one tint each across the
 * chart, legend and tiles.
 */
#include "Heltor/Views/Presenters/DiskPresenter.h"

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Heltor/Views/Presenters/Tints.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

DiskScreenContent presentDiskScreen(const DiskMetrics& disk, const std::vector<AppGroup>& groups,
                                    const MetricHistory& readHistory, const MetricHistory& writeHistory) {
    const QColor tint = Tints::tint(HeltorTab::disk);
    // Everything that reads is in the CPU tab's tint.
    const QColor readTint = Tints::tint(HeltorTab::cpu);
    DiskScreenContent c;

    HeroContent& hero = c.hero;
    hero.tab = HeltorTab::disk;
    hero.title = QStringLiteral("Disk");
    // The big number is the free space; the used share is the side panel's.
    const NumberAndUnit free = Display::storage(disk.freeSpace);
    hero.value = {qtext(free.number), qtext(free.unit)};
    hero.subtitle = QStringLiteral("available of ") + qtext(Formatters::formatStorage(disk.totalSpace)) +
                    QStringLiteral(" on the startup disk");
    hero.series = {ChartSeries(QStringLiteral("Read"), readTint, readHistory, 1),
                   ChartSeries(QStringLiteral("Write"), tint, writeHistory, 1)};
    // The chart passes doubles but the formatter is given whole bytes. A plain cast of NaN or a
    // large negative value to uint64_t would be undefined, hence the helper. The lambda captures
    // nothing, so it can outlive this call's arguments.
    hero.format = [](double v) { return qtext(Formatters::formatBytesPerSec(truncateOrZero<uint64_t>(v))); };
    hero.legend = {{readTint, QStringLiteral("Read"), qtext(Formatters::formatBytesPerSec(disk.readSpeed))},
                   {tint, QStringLiteral("Write"), qtext(Formatters::formatBytesPerSec(disk.writeSpeed))}};

    const QString today = QStringLiteral("since midnight, while Vexlor ran");
    c.tiles.push_back(
        makeTile("Reading", "arrow.down.doc", readTint, Display::rate(disk.readSpeed), QStringLiteral("right now")));
    c.tiles.push_back(
        makeTile("Writing", "arrow.up.doc", tint, Display::rate(disk.writeSpeed), QStringLiteral("right now")));
    c.tiles.push_back(makeTile("Read Today", "calendar", readTint, Display::storage(disk.readToday), today));
    c.tiles.push_back(makeTile("Written Today", "calendar", tint, Display::storage(disk.writtenToday), today));
    const AppGroup* busiest = topApp(groups, [](const AppGroup& g) { return g.writeBytesPerSec; });
    // With the disk quiet, the top group can have a rate of 0; it is dropped so the tile does not
    // name an idle app.
    if (busiest && busiest->writeBytesPerSec == 0) busiest = nullptr;
    // Starts as the idle tile; the value and caption are replaced when an app is writing. The unit
    // is cleared because neither a name nor a dash has one.
    TileContent top = makeTile("Busiest Writer", "crown", tint, NumberAndUnit{}, QStringLiteral("nothing writing now"));
    top.unit.reset();
    top.value = QStringLiteral("—");
    if (busiest) {
        top.value = PlainText::isolated(busiest->name);
        top.caption = qtext(Formatters::formatBytesPerSec(busiest->writeBytesPerSec)) + QStringLiteral(" · ") +
                      QString::number(busiest->processCount) + QStringLiteral(" processes");
        top.inspects = busiest->id;
    }
    // Set with or without a writer, so check `inspects` before assuming there is an app to open.
    top.hasAction = true;
    c.tiles.push_back(std::move(top));

    const double ratio = disk.usageRatio();
    // Filled by position: ratio, used, available, full. The last three are all strings, so
    // swapping them would still compile.
    c.startup = {ratio, qtext(Formatters::formatStorage(disk.usedSpace)), qtext(Formatters::formatStorage(disk.freeSpace)),
                 qtext(Percent::text(ratio, StartupDiskContent::kFullRule))};
    return c;
}

}  // namespace heltor
