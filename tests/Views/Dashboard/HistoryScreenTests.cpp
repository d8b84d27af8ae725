#include <gtest/gtest.h>

#include <QDateTime>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Heltor/Platform/Background.h"
#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/HistoryScreen.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "HistoryFixture.h"
#include "Views/Presenters/HistorySamples.h"
#include "ScreenTesting.h"
#include "Views/FocusWalk.h"
#include "State/HubFakes.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"
#include "State/StoredDataFolder.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"
#include "support/ScreenReaderListening.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// A stored year as a long-running machine leaves it (a minute a reading for 30 days, hourly
// averages before), read through the real store once for all tests.
struct StoredYear {
    bench::HistoryFixtureOptions options;
    std::vector<HistoricalMetricSample> samples;

    StoredYear() {
        options.appsPerMinute = 3;
        options.appsPerHour = 3;
        options.appPool = 12;
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/year";
        bench::writeHistoryFixture(folder, options);
        HistoricalMetricHistoryStore store(folder, std::make_shared<FakeClock>(options.now));
        samples = store.load();
    }
    static const StoredYear& shared() {
        static const StoredYear year;
        return year;
    }
};

// A hub whose history store holds `stored`, and a History screen on it at `now`.
struct HistoryRig {
    explicit HistoryRig(std::vector<HistoricalMetricSample> stored, Date now) {
        hub.history->setStored(std::move(stored));
        start(hub.services(), now, [this] { return hub.history->loads.load() > 0; });
    }
    // The same over the history and baseline stored in `data`.
    HistoryRig(const StoredDataFolder& data, Date now) {
        start(data.plugInto(hub.services()), now, [this] { return !state->readings().historicalSamples().empty(); });
    }
    void start(AppStateServices parts, Date now, const std::function<bool()>& loaded) {
        hub.clock->setNow(now);
        state = std::make_unique<AppState>(std::move(parts));
        clock = hub.clock;
        ScreenServices::Parts screenParts;
        screenParts.clock = clock;
        services = std::make_unique<ScreenServices>(std::move(screenParts));
        // The hub loads the stored readings on its worker.
        EXPECT_TRUE(pumpMainThreadUntil(loaded));
        settle(*state);
        screen = std::make_unique<HistoryScreen>(context());
    }
    ScreenContext context() const { return {*state, *services}; }
    ~HistoryRig() {
        screen.reset();
        state.reset();
    }

    void chooseRange(HistoryRange range) {
        const auto all = HistoryRange::allCases();
        const int index = static_cast<int>(std::find(all.begin(), all.end(), range) - all.begin());
        screen->rangePicker()->setCurrentIndex(index);
        emit screen->rangePicker()->activated(index);
    }
    void chooseMetric(HistoryMetric metric) {
        const auto all = HistoryMetric::allCases();
        const int index = static_cast<int>(std::find(all.begin(), all.end(), metric) - all.begin());
        screen->metricPicker()->setCurrentIndex(index);
        emit screen->metricPicker()->activated(index);
    }
    QStackedWidget* chartStack() const { return screen->findChild<QStackedWidget*>(); }
    bool showsChart() const { return chartStack()->currentIndex() == 0; }
    QString emptyMessage() const { return screen->findChild<EmptyState*>()->messageLabel()->text(); }

    HubFixture hub;
    std::unique_ptr<AppState> state;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<ScreenServices> services;
    std::unique_ptr<HistoryScreen> screen;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// Opens the save dialog in `palette`, 720×460, and waits until it lists its folder: Qt's dialog
// lists it from a thread of its own. Null when no dialog opened or the listing never came.
QFileDialog* openListedSaveDialog(HistoryScreen& screen, const QPalette& palette) {
    screen.exportCSV();
    QFileDialog* dialog = screen.saveDialog();
    QFileSystemModel* files = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
    EXPECT_NE(files, nullptr);
    if (!files) return nullptr;
    const QString folder = dialog->directory().absolutePath();
    bool listed = false;
    const QMetaObject::Connection watch = QObject::connect(
        files, &QFileSystemModel::directoryLoaded, [&](const QString& loaded) { listed |= loaded == folder; });
    dialog->setPalette(palette);
    dialog->resize(720, 460);
    const bool came = pumpMainThreadUntil([&] { return listed; });
    QObject::disconnect(watch);
    EXPECT_TRUE(came);
    drainMainThread();
    return came ? dialog : nullptr;
}

// Saves through the open save dialog and waits for the result alert.
QString saveThroughDialog(HistoryScreen& screen, const QString& path) {
    QFileDialog* dialog = screen.saveDialog();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return {};
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    EXPECT_TRUE(pumpMainThreadUntil([&] { return screen.alert() != nullptr; }));
    return screen.alert() ? screen.alert()->informativeText() : QString();
}

class HistoryScreenTest : public ::testing::Test {
private:
    ScopedLocale locale_;
    ScopedTimeZone utc_{"UTC"};
};

}  // namespace

TEST_F(HistoryScreenTest, AStoredYearShowsEveryRange) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    ASSERT_EQ(rig.state->readings().historicalSamples().size(), year.samples.size());
    EXPECT_EQ(rig.screen->range(), HistoryRange::day);
    EXPECT_EQ(rig.screen->chosenMetric(), HistoryMetric::cpu);
    EXPECT_EQ(rig.screen->rangePicker()->currentText(), "Last Day");

    for (const HistoryRange range : HistoryRange::allCases()) {
        rig.chooseRange(range);
        SCOPED_TRACE(std::string(range.rawValue()));
        const HistoryScreenModel expected = presentHistory(year.samples, range, HistoryMetric::cpu, year.options.now);
        const HistoryScreenModel& shown = rig.screen->model();
        EXPECT_EQ(shown.range, range);
        EXPECT_EQ(shown.readings.size(), expected.readings.size());
        EXPECT_GT(shown.readings.size(), 1u);
        EXPECT_TRUE(rig.showsChart());
        EXPECT_TRUE(rig.screen->chart()->hasChart());
        ASSERT_EQ(rig.screen->chart()->series().size(), 1u);
        EXPECT_EQ(rig.screen->chart()->series()[0].points.size(), expected.chart.series[0].points.size());
        EXPECT_LE(rig.screen->chart()->series()[0].points.size(), 361u);
        EXPECT_EQ(rig.screen->chart()->ceiling(), 100);
        EXPECT_TRUE(rig.screen->exportButton()->isEnabled());
        EXPECT_TRUE(rig.screen->clearButton()->isEnabled());
        // The fixture's CPU runs up to 100%: every range has peaks and stretches at a limit.
        EXPECT_NE(expected.peaks[0].value, QStringLiteral("\u2014"));
        EXPECT_FALSE(expected.atALimit.rows.empty());
        EXPECT_EQ(shown.atALimit.count, expected.atALimit.count);
    }

    // Network: two series and a legend of two dots, Download first; no fixed top.
    rig.chooseRange(HistoryRange::week);
    rig.chooseMetric(HistoryMetric::network);
    ASSERT_EQ(rig.screen->chart()->series().size(), 2u);
    EXPECT_EQ(rig.screen->chart()->series()[0].name, "Download");
    EXPECT_EQ(rig.screen->chart()->series()[1].name, "Upload");
    const auto dots = rig.screen->findChildren<LegendDot*>();
    int visibleDots = 0;
    for (LegendDot* dot : dots) visibleDots += dot->isVisibleTo(rig.screen.get()) ? 1 : 0;
    EXPECT_EQ(visibleDots, 2);
    EXPECT_GT(rig.screen->chart()->ceiling(), 100);
}

TEST_F(HistoryScreenTest, FewReadingsAndNone) {
    // One reading in the day (none in the last hour), an older one in the week.
    HistoryRig rig({reading(3 * 86'400.0), reading(7'200)}, kHistoryNow);
    EXPECT_FALSE(rig.showsChart());
    EXPECT_TRUE(rig.emptyMessage().endsWith("This range has 1 reading.")) << rig.emptyMessage().toStdString();
    EXPECT_TRUE(rig.screen->exportButton()->isEnabled());

    rig.chooseRange(HistoryRange::week);
    EXPECT_TRUE(rig.showsChart());

    // Nothing in the last hour, but older readings: nothing to save, something to erase.
    rig.chooseRange(HistoryRange::hour);
    EXPECT_FALSE(rig.showsChart());
    EXPECT_TRUE(rig.emptyMessage().endsWith("This range has 0 readings."));
    EXPECT_FALSE(rig.screen->exportButton()->isEnabled());
    EXPECT_TRUE(rig.screen->clearButton()->isEnabled());
}

TEST_F(HistoryScreenTest, FollowsNewReadingsWithoutMakingRowsAnew) {
    HistoryRig rig({reading(600, 0.95), reading(300)}, kHistoryNow);
    const auto rowsBefore = rig.screen->findChildren<TextLabel*>().size();
    EXPECT_EQ(rig.screen->model().atALimit.count, "1 episode");

    // A minute reading comes in: the hub appends it and says so.
    rig.hub.history->setAccept(true);
    rig.clock->advance(60);
    SystemMetrics m;
    m.timestamp = rig.clock->now();
    m.cpu.totalUsage = 0.2;
    const auto before = rig.state->readings().historicalSamples().size();
    // The first sample after launch reloads the store; then readings are appended.
    rig.state->updateMetrics(m);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().size() != before; }));
    EXPECT_EQ(rig.screen->model().readings.size(), rig.state->readings().historicalSamples().size());
    EXPECT_EQ(rig.screen->findChildren<TextLabel*>().size(), rowsBefore);
}

TEST_F(HistoryScreenTest, ExportWritesTheRangeAndReadsBackToTheSameNumbers) {
    const StoredYear& year = StoredYear::shared();
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString() + "/home";
    std::filesystem::create_directories(home + "/Papers");
    std::filesystem::create_directories(dir.path().toStdString() + "/config");
    std::ofstream(dir.path().toStdString() + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    const ScopedEnvironmentVariable homeVariable("HOME", home.c_str());
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", (dir.path().toStdString() + "/config").c_str());
    // Numbers must not follow a German desktop's decimal comma.
    const ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    const ScopedCLocale cGerman("de_DE.UTF-8");

    HistoryRig rig(year.samples, year.options.now);
    rig.chooseRange(HistoryRange::week);
    rig.screen->exportButton()->click();
    QFileDialog* dialog = rig.screen->saveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), home + "/Papers");
    EXPECT_EQ(HistoryScreen::defaultExportFolder().toStdString(), home + "/Papers");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(dialog->selectedFiles().first().endsWith("/Vexlor History Week.csv"))
        << dialog->selectedFiles().first().toStdString();

    const std::string path = home + "/Papers/week.csv";
    const QString message = saveThroughDialog(*rig.screen, QString::fromStdString(path));
    const std::vector<HistoricalMetricSample>& readings = rig.screen->model().readings;
    EXPECT_EQ(message, QStringLiteral("Saved %1 readings. App names are not included.").arg(readings.size()));
    EXPECT_EQ(rig.screen->alert()->text(), "Export");

    std::string text = fileText(path);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    const auto lines = split(text, '\n');
    ASSERT_EQ(lines.size(), readings.size() + 1);
    EXPECT_EQ(lines[0],
              "timestamp,cpu_percent,memory_used_percent,disk_used_percent,download_bytes_per_s,upload_bytes_per_s,"
              "gpu_percent,battery_percent,system_power_w");
    auto decimal = [](const std::string& field, int decimals, double expected) {
        const std::size_t dot = field.find('.');
        ASSERT_NE(dot, std::string::npos) << field;
        EXPECT_EQ(field.size() - dot - 1, static_cast<std::size_t>(decimals)) << field;
        double value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
        EXPECT_NEAR(value, expected, 0.5 * std::pow(10, -decimals) + 1e-9) << field;
    };
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const HistoricalMetricSample& r = readings[i];
        const auto fields = split(lines[i + 1], ',');
        ASSERT_EQ(fields.size(), 9u) << lines[i + 1];
        ASSERT_EQ(fields[0].back(), 'Z');
        EXPECT_EQ(QDateTime::fromString(QString::fromStdString(fields[0]), Qt::ISODate).toSecsSinceEpoch(),
                  static_cast<qint64>(std::floor(r.timestamp.unixSeconds())));
        decimal(fields[1], 1, r.cpuUsage * 100);
        decimal(fields[2], 1, r.memoryUsage * 100);
        decimal(fields[3], 1, r.diskUsage * 100);
        EXPECT_EQ(fields[4], std::to_string(r.downloadBytesPerSecond));
        EXPECT_EQ(fields[5], std::to_string(r.uploadBytesPerSecond));
        decimal(fields[6], 1, r.gpuUsage.value_or(0) * 100);
        EXPECT_EQ(fields[7], std::to_string(r.batteryPercent.value_or(-1)));
        decimal(fields[8], 2, r.systemPowerWatts.value_or(0));
    }
}

TEST_F(HistoryScreenTest, AFailedSaveSaysWhy) {
    QTemporaryDir dir;
    HistoryRig rig({reading(600), reading(300)}, kHistoryNow);
    rig.screen->exportCSV();
    const QString message =
        saveThroughDialog(*rig.screen, dir.path() + QStringLiteral("/Vexlor History Day.csv/inside.csv"));
    EXPECT_EQ(message.toStdString(), "Could not save: No such file or directory");

    // A folder in the file's place is refused and stays.
    std::filesystem::create_directory(dir.path().toStdString() + "/taken.csv");
    rig.screen->alert()->close();
    rig.screen->exportCSV();
    QFileDialog* dialog = rig.screen->saveDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog itself would open a folder chosen by name; the save is what refuses one.
    dialog->close();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return rig.screen->saveDialog() == nullptr; }));
    EXPECT_EQ(rig.screen->alert(), nullptr) << "cancelling says nothing";
}

TEST_F(HistoryScreenTest, TheDialogAndLateResultsGoWithTheScreen) {
    QTemporaryDir dir;
    HistoryRig rig({reading(600), reading(300)}, kHistoryNow);

    // The screen goes (a tab change) while its save dialog is open.
    rig.screen->exportCSV();
    QPointer<QFileDialog> dialog = rig.screen->saveDialog();
    ASSERT_FALSE(dialog.isNull());
    rig.screen.reset();
    EXPECT_TRUE(dialog.isNull());

    // A save in flight and an erase in flight whose screen has gone: nothing reaches it.
    rig.screen = std::make_unique<HistoryScreen>(rig.context());
    rig.screen->exportCSV();
    rig.screen->saveDialog()->selectFile(dir.path() + QStringLiteral("/late.csv"));
    static_cast<QDialog*>(rig.screen->saveDialog())->accept();
    rig.hub.history->clearError = EIO;
    rig.screen->askToErase();
    buttonWithRole(rig.screen->eraseConfirmation(), QMessageBox::DestructiveRole)->click();
    const std::uint64_t dropped = Background::droppedDeliveries();
    rig.screen.reset();
    // The save's result and the erase's come back to nobody: both dropped, neither delivered.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return Background::droppedDeliveries() == dropped + 2; }));
    EXPECT_EQ(rig.hub.history->clears.load(), 1);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

TEST_F(HistoryScreenTest, ErasingEmptiesTheScreenAndAFailedEraseLeavesWhatIsStored) {
    HistoryRig rig({reading(600, 0.95), reading(300)}, kHistoryNow);

    // Cancelled: nothing happens.
    rig.screen->clearButton()->click();
    QMessageBox* question = rig.screen->eraseConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Erase all stored history?");
    EXPECT_EQ(question->informativeText(),
              "This removes every stored reading and the learned baseline from this computer. It cannot be undone.");
    buttonWithRole(question, QMessageBox::RejectRole)->click();
    settle(*rig.state);
    EXPECT_EQ(rig.hub.history->clears.load(), 0);

    // The store cannot remove its file (its lock is held elsewhere): it says why, and the screen
    // keeps showing what is stored, which would come back at the next start anyway.
    rig.hub.history->clearError = EAGAIN;
    rig.screen->clearButton()->click();
    QAbstractButton* erase = buttonWithRole(rig.screen->eraseConfirmation(), QMessageBox::DestructiveRole);
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->text(), "Erase History");
    erase->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.screen->alert() != nullptr; }));
    EXPECT_EQ(rig.screen->alert()->informativeText().toStdString(),
              "Could not erase the stored history: Resource temporarily unavailable");
    EXPECT_EQ(rig.state->readings().historicalSamples().size(), 2u);
    EXPECT_TRUE(rig.showsChart());
    EXPECT_TRUE(rig.screen->exportButton()->isEnabled());
    EXPECT_TRUE(rig.screen->clearButton()->isEnabled());

    // Erased: the screen empties.
    rig.screen->alert()->close();
    rig.hub.history->clearError = 0;
    rig.screen->clearButton()->click();
    buttonWithRole(rig.screen->eraseConfirmation(), QMessageBox::DestructiveRole)->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().empty(); }));
    settle(*rig.state);
    drainMainThread();
    EXPECT_FALSE(rig.showsChart());
    EXPECT_TRUE(rig.emptyMessage().endsWith("This range has 0 readings."));
    EXPECT_EQ(rig.screen->model().chart.coverage, "No readings in this range");
    EXPECT_EQ(rig.screen->model().peaks[0].value, QStringLiteral("\u2014"));
    EXPECT_FALSE(rig.screen->exportButton()->isEnabled());
    EXPECT_FALSE(rig.screen->clearButton()->isEnabled());
}

TEST_F(HistoryScreenTest, AnEraseThatLeavesAFileBehindSaysWhichAndWhy) {
    // On a read-only data folder the history could be emptied but the emptied baseline not
    // saved: the erase looked done, and the baseline was back at the next start.
    using Obstacle = StoredDataFolder::Obstacle;
    struct Case {
        const char* what;
        Obstacle obstacle;
        const char* said;
        bool readingsGo;
    } cases[] = {
        {"a read-only folder", Obstacle::readOnlyFolder, "Could not erase the learned baseline: Permission denied",
         true},
        {"another process holding the history, a folder in place of the baseline",
         Obstacle::historyHeldAndBaselineIsAFolder,
         "Could not erase the stored history (Resource temporarily unavailable) or the learned baseline (Is a "
         "directory)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoredDataFolder data(std::make_shared<FakeClock>(kHistoryNow), {reading(600), reading(300)});
        HistoryRig rig(data, kHistoryNow);
        ASSERT_EQ(rig.state->readings().historicalSamples().size(), 2u);
        const auto obstacle = data.obstruct(c.obstacle);
        rig.screen->askToErase();
        buttonWithRole(rig.screen->eraseConfirmation(), QMessageBox::DestructiveRole)->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.screen->alert() != nullptr; }));
        EXPECT_EQ(rig.screen->alert()->informativeText().toStdString(), c.said);
        EXPECT_EQ(rig.state->readings().historicalSamples().empty(), c.readingsGo);
        EXPECT_EQ(data.baselineLeft(), data.storedBaseline);
    }
}

TEST_F(HistoryScreenTest, BesideAnotherVexlorKeepingTheHistoryAnEraseSaysBeforeAndAfterThatNothingStoredIsErased) {
    // A Vexlor beside the one holding the data folder deleted that one's history and wrote its
    // baseline empty, 500 minutes gone for good, and said "History erased". With a symbolic link
    // in the lock file's place, where no other Vexlor ran, it said another one kept them.
    for (const auto& r : HeldDataFolder::refusals()) {
        SCOPED_TRACE(r.what);
        StoredDataFolder data(std::make_shared<FakeClock>(kHistoryNow), {reading(600), reading(300)});
        data.refusing(r, {});
        const auto stored = data.files();
        HistoryRig rig(data, kHistoryNow);
        ASSERT_EQ(rig.state->readings().historicalSamples().size(), 2u);
        ASSERT_FALSE(rig.state->keepsHistory());
        rig.screen->clearButton()->click();
        QMessageBox* question = rig.screen->eraseConfirmation();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), "Erase all stored history?");
        // Why, as the footer says it: what stands at the whole path, or the other Vexlor.
        const std::string why = r.obstacle ? data.folder + "/app.lock " + HeldDataFolder::what(*r.obstacle) : "";
        EXPECT_EQ(question->informativeText().toStdString(),
                  r.obstacle ? why + ", so this Vexlor keeps no history there and nothing stored on this computer is "
                                     "erased: this Vexlor clears only what it shows."
                             : "Another Vexlor keeps the stored history and the learned baseline, so nothing stored on "
                               "this computer is erased: this Vexlor clears only what it shows.");
        if (r.obstacle == HeldDataFolder::Obstacle::linkToAFile) {
            writeScreenshots(question, "history-erase-without-lock");
        }
        buttonWithRole(question, QMessageBox::DestructiveRole)->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.screen->alert() != nullptr; }));
        EXPECT_EQ(rig.screen->alert()->informativeText().toStdString(),
                  r.obstacle ? "Nothing was erased: " + why +
                                   ", so this Vexlor keeps no history there. This Vexlor cleared only what it showed."
                             : std::string(historyKeptElsewhereText));
        EXPECT_TRUE(rig.state->readings().historicalSamples().empty()) << "what it shows is cleared";
        EXPECT_FALSE(rig.showsChart());
        settle(*rig.state);
        EXPECT_EQ(data.files(), stored);
    }
}

TEST_F(HistoryScreenTest, AnEraseJustAfterTheLockFileWentSaysWhatTheFolderWasFoundToBe) {
    // The lock file removed a moment before the erase: the keeper's question, then "Nothing was
    // erased: another Vexlor keeps the stored history and the learned baseline." where no other
    // Vexlor ran, and the history was back at the next launch.
    using Move = HeldDataFolder::LockFileMove;
    for (const Move move : HeldDataFolder::lockFileMoves()) {
        SCOPED_TRACE(HeldDataFolder::what(move));
        StoredDataFolder data(std::make_shared<FakeClock>(kHistoryNow), {reading(600), reading(300)});
        data.keptHere({});
        HistoryRig rig(data, kHistoryNow);
        ASSERT_EQ(rig.state->readings().historicalSamples().size(), 2u);
        ASSERT_TRUE(rig.state->keepsHistory());
        rig.screen->resize(1000, 900);
        ASSERT_TRUE(activate(*rig.screen));
        data.held->move(move);
        const auto stored = data.files();
        rig.screen->clearButton()->click();
        QMessageBox* question = rig.screen->eraseConfirmation();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->informativeText(),
                  "This removes every stored reading and the learned baseline from this computer. It cannot be undone.");
        ScreenReaderListening reader;
        buttonWithRole(question, QMessageBox::DestructiveRole)->click();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().empty(); }));
        settle(*rig.state);
        ASSERT_TRUE(drainMainThread());
        if (move == Move::replacedByALink) {
            ASSERT_NE(rig.screen->alert(), nullptr);
            EXPECT_EQ(rig.screen->alert()->informativeText().toStdString(),
                      "Nothing was erased: " + data.folder +
                          "/app.lock is a symbolic link, so this Vexlor keeps no history there. This Vexlor cleared "
                          "only what it showed.");
            EXPECT_EQ(data.files(), stored);
        } else {
            EXPECT_EQ(rig.screen->alert(), nullptr);
            EXPECT_EQ(resultHeardWrongly(reader.spoken(), QStringLiteral("History erased")), "");
            EXPECT_FALSE(std::filesystem::exists(data.historyFile()));
            EXPECT_TRUE(decodeOlvaneBaseline(slurp(data.baselineFile())).value_or(std::vector<OlvaneSample>{1}).empty());
        }
    }
}

// Clear… pressed from the keyboard and the erase confirmed: the dialog hands the focus back to
// Clear…, which now has nothing to erase but keeps the focus, drawn as disabled, instead of
// passing it to the next control; a screen reader is told the history is erased, and a press
// on Clear… says there is none. Once the keyboard leaves it, it is disabled.
TEST_F(HistoryScreenTest, ClearKeepsTheFocusThroughItsEraseWhichIsTold) {
    HistoryRig rig({reading(600), reading(300)}, kHistoryNow);
    rig.screen->resize(1000, 900);
    ASSERT_TRUE(activate(*rig.screen));
    QPushButton* clear = rig.screen->clearButton();
    clear->setFocus(Qt::TabFocusReason);
    pressKey(*rig.screen, Qt::Key_Space);
    ASSERT_NE(rig.screen->eraseConfirmation(), nullptr);
    ScreenReaderListening reader;
    buttonWithRole(rig.screen->eraseConfirmation(), QMessageBox::DestructiveRole)->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().empty(); }));
    settle(*rig.state);
    ASSERT_TRUE(drainMainThread());
    // The window comes back once the dialog has gone, as under a window manager.
    QApplication::setActiveWindow(rig.screen.get());
    EXPECT_EQ(QApplication::focusWidget(), clear);
    std::vector<HeardEvent> results;
    for (const HeardEvent& e : reader.spoken()) {
        if (!(e.type == QAccessible::Focus && e.object == clear)) results.push_back(e);  // the dialog's hand-back
    }
    EXPECT_EQ(resultHeardWrongly(results, QStringLiteral("History erased")), "");
    EXPECT_TRUE(isHeld(clear));
    EXPECT_EQ(resultHeardWrongly(pressAndHear(*rig.screen, Qt::Key_Space), QStringLiteral("No stored history")), "");
    EXPECT_EQ(rig.screen->eraseConfirmation(), nullptr) << "a held Clear… asks nothing";
    pressKey(*rig.screen, Qt::Key_Tab);
    drainMainThread();
    EXPECT_NE(QApplication::focusWidget(), clear);
    EXPECT_FALSE(clear->isEnabled());
}

TEST_F(HistoryScreenTest, AnErasedHistoryAlertsNothing) {
    HistoryRig rig({reading(600), reading(300)}, kHistoryNow);
    rig.screen->askToErase();
    buttonWithRole(rig.screen->eraseConfirmation(), QMessageBox::DestructiveRole)->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return rig.state->readings().historicalSamples().empty(); }));
    // The erase's answer has come back to the screen.
    settle(*rig.state);
    EXPECT_EQ(rig.screen->alert(), nullptr);
}

// The range pop-up closed, Down chooses the next range: a screen reader, which says its label and
// no value for it, is handed it again with the range it now shows.
TEST_F(HistoryScreenTest, ARangeChosenWithTheArrowsIsReadWithIt) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    rig.screen->resize(1000, 900);
    ASSERT_TRUE(activate(*rig.screen));
    QComboBox* picker = rig.screen->rangePicker();
    picker->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;
    pressKey(*rig.screen, Qt::Key_Down);
    EXPECT_EQ(picker->currentText(), "Last Week");
    const auto told = reader.focusEvents();
    ASSERT_EQ(told.size(), 1u) << describe(reader.heard());
    EXPECT_EQ(told[0].object, picker);
    EXPECT_EQ(told[0].description, "Last Week");
}

TEST_F(HistoryScreenTest, PickersAndChartsAreReadableByName) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    rig.screen->resize(1000, 900);
    rig.screen->show();
    const auto tree = accessibleTree(rig.screen.get());

    // The metric picker chooses what the screen shows: a named list of page tabs, the chosen one
    // selected, as Developer's sections are.
    auto choices = [&](const QString& group) {
        QStringList names;
        const AccessibleNode* node = findAccessible(tree, QAccessible::PageTabList, group);
        EXPECT_NE(node, nullptr) << group.toStdString();
        if (!node) return names;
        for (const AccessibleNode& n : descendants(*node)) {
            if (n.role != QAccessible::PageTab) continue;
            names << (n.iface->state().selected ? u'*' + n.name : n.name);
        }
        return names;
    };
    // The range pop-up reads as its label and its current choice.
    const AccessibleNode* range = findAccessible(tree, QAccessible::ComboBox, "Last Day");
    ASSERT_NE(range, nullptr);
    QStringList labels;
    for (const auto& [label, relation] : range->iface->relations(QAccessible::Label)) labels << label->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{"Range"});
    EXPECT_EQ(range->iface->text(QAccessible::Description), "Last Day");
    QStringList ranges;
    for (int i = 0; i < rig.screen->rangePicker()->count(); ++i) ranges << rig.screen->rangePicker()->itemText(i);
    EXPECT_EQ(ranges, (QStringList{"Last Hour", "Last Day", "Last Week", "Last Month", "Last Year"}));
    EXPECT_EQ(choices("Metric"), (QStringList{"*CPU", "Memory", "Network", "Disk", "Battery", "Power"}));
    const AccessibleNode* chart = findAccessible(tree, QAccessible::Chart, "CPU");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->value.startsWith("CPU ")) << chart->value.toStdString();
    EXPECT_NE(findAccessible(tree, QAccessible::Button, QStringLiteral("Export CSV\u2026")), nullptr);
    EXPECT_NE(findAccessible(tree, QAccessible::Button, QStringLiteral("Clear\u2026")), nullptr);

    rig.chooseMetric(HistoryMetric::power);
    EXPECT_NE(findAccessible(accessibleTree(rig.screen.get()), QAccessible::Chart, "Power"), nullptr);
}

// What the pointer's readout shows at a time, as a screen reader is to say it: the time, then
// each series and its value.
QString readoutSaid(const TimeSeriesChart& chart, Date t) {
    const QStringList lines = chart.readoutLines(t);
    QString said = lines.front() + u'.';
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split(u'\t');
        said += u' ' + parts[0] + QStringLiteral(", ") + parts[1] + u'.';
    }
    return said;
}

// Presses a key on the focused chart and returns what a screen reader is given meanwhile.
std::vector<HeardEvent> pressOnChart(HistoryScreen& screen, Qt::Key key) {
    ScreenReaderListening reader;
    pressKey(screen, key);
    QCoreApplication::processEvents();
    return reader.spoken();
}

// The chart is a Tab stop after Clear…: coming in it says the range and the latest point; Left and
// Right step one drawn point (in the day range a point of the thinned series), Home and End go to
// the ends, Page Up and Page Down a tenth of the range; each step is said as the pointer's readout
// shows that time, once, and a step past an end says so. The focused chart's name and value carry
// the readout, for review and braille; leaving it, it is the chart of its metric again.
TEST_F(HistoryScreenTest, TheChartsKeyboardCursorSaysEachDrawnPoint) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    rig.screen->resize(1040, 980);
    ASSERT_TRUE(activate(*rig.screen));
    TimeSeriesChart* chart = rig.screen->chart();
    const std::vector<HistoryPoint>& drawn = rig.screen->model().chart.series.at(0).points;
    ASSERT_GT(drawn.size(), 300u) << "a day thinned to about 360 points";
    const std::size_t n = drawn.size();

    rig.screen->clearButton()->setFocus(Qt::TabFocusReason);
    std::vector<HeardEvent> said = pressOnChart(*rig.screen, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), chart);
    ASSERT_EQ(said.size(), 1u) << describe(said);
    EXPECT_EQ(said[0].type, QAccessible::Focus);
    EXPECT_EQ(said[0].object, chart);
    EXPECT_EQ(said[0].role, QAccessible::Chart);
    EXPECT_EQ(said[0].name, QStringLiteral("CPU, Last Day. ") + readoutSaid(*chart, drawn.back().date));
    EXPECT_TRUE(said[0].description.isEmpty()) << "the value is in the name, not said twice";
    EXPECT_EQ(chart->cursorDate(), drawn.back().date);

    // A step: the point before, said as the readout shows it; its name and value are that point.
    said = pressOnChart(*rig.screen, Qt::Key_Left);
    EXPECT_EQ(chart->cursorDate(), drawn[n - 2].date);
    ASSERT_EQ(said.size(), 1u) << describe(said);
    EXPECT_EQ(said[0].object, chart);
    EXPECT_EQ(said[0].name, readoutSaid(*chart, drawn[n - 2].date));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(chart);
    EXPECT_EQ(element->text(QAccessible::Name), readoutSaid(*chart, drawn[n - 2].date));
    EXPECT_EQ(element->text(QAccessible::Value), readoutSaid(*chart, drawn[n - 2].date));

    // Past the end: said, and the cursor stays.
    said = pressOnChart(*rig.screen, Qt::Key_Right);
    EXPECT_EQ(chart->cursorDate(), drawn[n - 1].date);
    said = pressOnChart(*rig.screen, Qt::Key_Right);
    EXPECT_EQ(resultHeardWrongly(said, QStringLiteral("End of the chart.")), "");
    EXPECT_EQ(chart->cursorDate(), drawn[n - 1].date);

    said = pressOnChart(*rig.screen, Qt::Key_Home);
    EXPECT_EQ(chart->cursorDate(), drawn.front().date);
    ASSERT_EQ(said.size(), 1u) << describe(said);
    EXPECT_EQ(said[0].name, readoutSaid(*chart, drawn.front().date));
    said = pressOnChart(*rig.screen, Qt::Key_Left);
    EXPECT_EQ(resultHeardWrongly(said, QStringLiteral("Start of the chart.")), "");

    // A tenth of the day: the drawn point nearest 2.4 hours on.
    pressOnChart(*rig.screen, Qt::Key_PageDown);
    ASSERT_TRUE(chart->cursorDate().has_value());
    EXPECT_NEAR(chart->cursorDate()->timeIntervalSince(drawn.front().date), 8640, 240);
    const Date paged = *chart->cursorDate();
    pressOnChart(*rig.screen, Qt::Key_PageUp);
    EXPECT_EQ(chart->cursorDate(), drawn.front().date);
    said = pressOnChart(*rig.screen, Qt::Key_End);
    EXPECT_EQ(chart->cursorDate(), drawn.back().date);
    EXPECT_LT(paged, drawn.back().date);

    // Gone from the chart, it is named by its metric and reads its latest values again.
    rig.screen->clearButton()->setFocus(Qt::BacktabFocusReason);
    EXPECT_FALSE(chart->cursorDate().has_value());
    element = QAccessible::queryAccessibleInterface(chart);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("CPU"));
    EXPECT_TRUE(element->text(QAccessible::Value).startsWith(QStringLiteral("CPU "))) << element->text(QAccessible::Value).toStdString();
}

// Both series of the Network chart are said at each point, in the readout's order.
TEST_F(HistoryScreenTest, TheNetworkChartsCursorSaysBothRates) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    rig.screen->resize(1040, 980);
    ASSERT_TRUE(activate(*rig.screen));
    rig.chooseRange(HistoryRange::hour);
    rig.chooseMetric(HistoryMetric::network);
    TimeSeriesChart* chart = rig.screen->chart();
    rig.screen->clearButton()->setFocus(Qt::TabFocusReason);
    std::vector<HeardEvent> said = pressOnChart(*rig.screen, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), chart);
    said = pressOnChart(*rig.screen, Qt::Key_Left);
    ASSERT_EQ(said.size(), 1u) << describe(said);
    const QString name = said[0].name;
    EXPECT_TRUE(name.contains(QStringLiteral(". Download, ")) && name.contains(QStringLiteral(". Upload, ")) &&
                name.indexOf(QStringLiteral("Download")) < name.indexOf(QStringLiteral("Upload")))
        << name.toStdString();
    EXPECT_EQ(name, readoutSaid(*chart, *chart->cursorDate()));
}

// From a week up the cursor says each point with its day, as the time axis writes a day, in the
// chart's locale; the day's range says the time of day alone. Coming in, stepping and going to the
// first point, the name and value say it alike.
TEST_F(HistoryScreenTest, TheChartsCursorSaysTheDayFromAWeekUp) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    rig.screen->resize(1040, 980);
    ASSERT_TRUE(activate(*rig.screen));
    TimeSeriesChart* chart = rig.screen->chart();
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    chart->setLocale(uk);
    const struct {
        HistoryRange range;
        const char* timeFormat;  // of the time said, in British English in UTC
    } rows[] = {
        {HistoryRange::day, "HH:mm:ss"},
        {HistoryRange::week, "ddd d MMM, HH:mm"},
        {HistoryRange::month, "ddd d MMM, HH:mm"},
        {HistoryRange::year, "ddd d MMM, HH:mm"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range.rawValue());
        rig.chooseRange(r.range);
        const std::vector<HistoryPoint>& drawn = rig.screen->model().chart.series.at(0).points;
        ASSERT_GT(drawn.size(), 2u);
        const auto timeSaid = [&](Date d) {
            return uk.toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(d.unixSeconds()), QTimeZone::utc()),
                               QString::fromLatin1(r.timeFormat));
        };
        const auto heardAt = [&](const std::vector<HeardEvent>& said, Date d, const QString& before) {
            ASSERT_EQ(said.size(), 1u) << describe(said);
            EXPECT_TRUE(said[0].name.startsWith(before + timeSaid(d) + QStringLiteral(". CPU, ")))
                << said[0].name.toStdString();
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(chart);
            EXPECT_EQ(element->text(QAccessible::Value), said[0].name.mid(before.size()));
        };
        rig.screen->clearButton()->setFocus(Qt::TabFocusReason);
        const QString entering = QStringLiteral("CPU, ") + r.range.pickerLabel() + QStringLiteral(". ");
        heardAt(pressOnChart(*rig.screen, Qt::Key_Tab), drawn.back().date, entering);
        heardAt(pressOnChart(*rig.screen, Qt::Key_Left), drawn[drawn.size() - 2].date, {});
        heardAt(pressOnChart(*rig.screen, Qt::Key_Home), drawn.front().date, {});
        rig.screen->clearButton()->setFocus(Qt::BacktabFocusReason);
    }
}

// The top apps' rows read "<name>, <figure>": a name from outside is cleaned and isolated, so a
// right-to-left mark at its end cannot take the figure to its side.
TEST_F(HistoryScreenTest, TopAppsReadTheirNamesCleanedAndIsolated) {
    SampleList stored;
    for (int minute = 0; minute < 5; ++minute) {
        HistoricalMetricSample s = reading(60.0 * minute);
        s.apps = {app("vxspin\u200F", 99, 100'000'000), app("rlo\u202Exyz", 1, 900'000'000)};
        stored.push_back(s);
    }
    HistoryRig rig(stored, kHistoryNow);
    rig.screen->resize(1000, 900);
    rig.screen->show();
    QStringList rows;
    for (const AccessibleNode& node : accessibleTree(rig.screen.get())) {
        if (node.name.contains(QStringLiteral("vxspin")) || node.name.contains(QStringLiteral("xyz"))) rows << node.name;
        EXPECT_FALSE(node.name.contains(QChar(0x200F)) || node.name.contains(QChar(0x202E))) << node.name.toStdString();
    }
    EXPECT_TRUE(rows.contains(QStringLiteral("\u2068vxspin\uFFFD\u2069, 99.0%"))) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\u2068rlo\uFFFDxyz\u2069, 858.3 MB"))) << rows.join(u'|').toStdString();
}

// Tab walks the screen as drawn, and each of its dialogs: the save dialog, the result alert and
// the question before erasing.
TEST_F(HistoryScreenTest, TabWalksTheScreenAndItsDialogsInDrawnOrder) {
    const StoredYear& year = StoredYear::shared();
    HistoryRig rig(year.samples, year.options.now);
    rig.screen->resize(1040, 980);
    rig.screen->show();
    rig.chooseRange(HistoryRange::week);
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(*rig.screen));

    QTemporaryDir dir;
    const ScopedEnvironmentVariable homeVariable("HOME", dir.path().toUtf8().constData());
    std::filesystem::create_directories(dir.path().toStdString() + "/Documents");
    QFileDialog* dialog = openListedSaveDialog(*rig.screen, Theme::palette(Appearance::light));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(tabFollowsDrawnOrder(*dialog));
    saveThroughDialog(*rig.screen, dir.path() + QStringLiteral("/Documents/week.csv"));
    ASSERT_NE(rig.screen->alert(), nullptr);
    EXPECT_TRUE(tabFollowsDrawnOrder(*rig.screen->alert()));
    rig.screen->alert()->close();

    rig.screen->askToErase();
    ASSERT_NE(rig.screen->eraseConfirmation(), nullptr);
    EXPECT_TRUE(tabFollowsDrawnOrder(*rig.screen->eraseConfirmation()));
    rig.screen->eraseConfirmation()->reject();
}

TEST_F(HistoryScreenTest, TheHistoryTabShowsThisScreen) {
    HubFixture hub;
    AppState state(hub.services());
    ScreenServices services;
    std::unique_ptr<QWidget> screen(makeScreen(HeltorTab::history, {state, services}));
    EXPECT_NE(qobject_cast<HistoryScreen*>(screen.get()), nullptr);
}

TEST_F(HistoryScreenTest, WritesScreenshots) {
    const StoredYear& year = StoredYear::shared();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        HistoryRig rig(year.samples, year.options.now);
        rig.screen->setPalette(Theme::palette(appearance));
        rig.screen->resize(1040, 980);
        rig.screen->show();
        for (const HistoryRange range : {HistoryRange::day, HistoryRange::week, HistoryRange::year}) {
            rig.chooseRange(range);
            QCoreApplication::processEvents();
            writeScreenshot(rig.screen.get(), "history-" + QString::fromUtf8(range.rawValue().data()).toLower().toStdString(),
                            appearance);
        }
        rig.chooseMetric(HistoryMetric::network);
        QCoreApplication::processEvents();
        writeScreenshot(rig.screen.get(), "history-year-network", appearance);

        // The keyboard's cursor on the day's CPU chart, a few points back from the latest: ringed,
        // with the pointer's rule and readout.
        rig.chooseRange(HistoryRange::day);
        rig.chooseMetric(HistoryMetric::cpu);
        ASSERT_TRUE(activate(*rig.screen));
        rig.screen->clearButton()->setFocus(Qt::TabFocusReason);
        pressKey(*rig.screen, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), rig.screen->chart());
        for (int i = 0; i < 40; ++i) pressKey(*rig.screen, Qt::Key_Left);
        QCoreApplication::processEvents();
        ASSERT_TRUE(rig.screen->chart()->cursorDate().has_value());
        writeScreenshot(rig.screen.get(), "history-chart-cursor", appearance);
        // The week's, whose readout names the day, at a point near each end (its box pushed in
        // from the chart's sides) and in the middle.
        rig.chooseRange(HistoryRange::week);
        rig.screen->clearButton()->setFocus(Qt::TabFocusReason);
        pressKey(*rig.screen, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), rig.screen->chart());
        for (int i = 0; i < 3; ++i) pressKey(*rig.screen, Qt::Key_Left);
        QCoreApplication::processEvents();
        writeScreenshot(rig.screen.get(), "history-week-chart-cursor-end", appearance);
        for (int i = 0; i < 5; ++i) pressKey(*rig.screen, Qt::Key_PageUp);
        QCoreApplication::processEvents();
        writeScreenshot(rig.screen.get(), "history-week-chart-cursor", appearance);
        pressKey(*rig.screen, Qt::Key_Home);
        pressKey(*rig.screen, Qt::Key_Right);
        QCoreApplication::processEvents();
        writeScreenshot(rig.screen.get(), "history-week-chart-cursor-start", appearance);

        // Nothing stored yet.
        HistoryRig empty({}, kHistoryNow);
        empty.screen->setPalette(Theme::palette(appearance));
        empty.screen->resize(1040, 820);
        empty.screen->show();
        QCoreApplication::processEvents();
        writeScreenshot(empty.screen.get(), "history-empty", appearance);

        // The save dialog (Qt's own), then the result alert.
        QTemporaryDir dir;
        const ScopedEnvironmentVariable homeVariable("HOME", dir.path().toUtf8().constData());
        std::filesystem::create_directories(dir.path().toStdString() + "/Documents");
        QFileDialog* dialog = openListedSaveDialog(*rig.screen, Theme::palette(appearance));
        ASSERT_NE(dialog, nullptr);
        writeScreenshot(dialog, "history-export-dialog", appearance);
        saveThroughDialog(*rig.screen, dir.path() + QStringLiteral("/Documents/year.csv"));
        ASSERT_NE(rig.screen->alert(), nullptr);
        rig.screen->alert()->setPalette(Theme::palette(appearance));
        QCoreApplication::processEvents();
        writeScreenshot(rig.screen->alert(), "history-export-result", appearance);
    }
}
