/*
 * Renders the desktop widgets to pictures and checks the pixels, in two ways: by calling
 * renderWidget and paintWidget in the test process, and by running the widgets executable and
 * judging its exit status, error text and PNG. The helpers at the top build sample readings at one
 * fixed instant and write them as JSON entry files, so the same data can go straight into the
 * library or through --entry. The screenshot test leaves its pictures in VEXLOR_SCREENSHOTS, while
 * other files go to temporary directories that vanish with each test. The last test traces the
 * dynamic loader to check which libraries the executable pulls in.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "Heltor/Platform/DataSharingManager.h"
#include "HeltorWidgets/Views/WidgetView.h"
#include "HeltorWidgets/WidgetRender.h"
#include "support/ExecutableRunner.h"

using namespace heltor;

namespace {

// The same instant as the --now text 2026-11-30T00:53:20Z passed to the executable below; change
// both together, or library and executable no longer work from one time.
const Date kNow = Date::fromUnix(1'796'000'000);  // 2026-11-30

// A reading with battery and disk filled in and the rest left as empty() gives it. The used bytes
// come from the ratio and the free bytes from subtraction, so they add up to the total: 0.57 gives
// 570 billion used and 430 billion free. Keep diskRatio between 0 and 1, since a larger one would
// wrap the unsigned subtraction. The battery's capacities, 4500 of 5000, make a health of 90 %.
SystemMetrics laptop(double diskRatio) {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = kNow;
    m.disk.totalSpace = 1'000'000'000'000;
    m.disk.usedSpace = static_cast<uint64_t>(diskRatio * 1'000'000'000'000.0);
    m.disk.freeSpace = m.disk.totalSpace - m.disk.usedSpace;
    BatteryMetrics b;
    b.percentage = 57;
    b.isCharging = true;
    b.isPluggedIn = true;
    b.timeRemaining = 3000;
    b.cycleCount = 120;
    b.maxCapacity = 4500;
    b.designCapacity = 5000;
    m.battery = b;
    return m;
}

// This machine's shape: no battery, a 60 GiB root a third full.
SystemMetrics desktop() {
    SystemMetrics m = SystemMetrics::empty();
    m.timestamp = kNow;
    m.disk.totalSpace = 60ull << 30;
    m.disk.usedSpace = 20ull << 30;
    m.disk.freeSpace = 40ull << 30;
    return m;
}

// The boot lies 2 days, 5 hours and 12 minutes before kNow, so the uptime is the same on every run
// as long as kNow is also the clock handed to the renderer.
SystemInfoEntry systemEntry(const std::string& os, const std::string& model) {
    return SystemInfoEntry{kNow, kNow.addingSeconds(-(2 * 86400 + 5 * 3600 + 12 * 60)), os, model};
}

// Returns the full path, ready for --entry. The stream is a temporary that is flushed and closed
// at the end of its statement, so the text is on disk before a child process opens the file.
std::string writeFile(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// Writes three of the entry's four values. The entry's own date is left out; the decoder takes it
// from its second argument. The boot date goes out as seconds since the reference date, not as
// Unix time.
std::string systemEntryJSON(const SystemInfoEntry& e) {
    return nlohmann::json{{"bootDate", e.bootDate.secondsSinceReferenceDate}, {"osVersion", e.osVersion},
                          {"modelName", e.modelName}}
        .dump();
}

}  // namespace

// Goes through widgetBundle(), so a widget added there is covered without a change here.
// showsSharedReading picks which of the two contents a kind can be drawn from.
TEST(WidgetRender, EveryKindAndFamilyPaintsAtItsSize) {
    const WidgetContent metrics = HeltorEntry{kNow, laptop(0.57)};
    const WidgetContent info = systemEntry("Debian GNU/Linux 12 (bookworm)", "Computer");
    for (const auto& d : widgetBundle()) {
        for (WidgetFamily family : {WidgetFamily::small, WidgetFamily::medium}) {
            SCOPED_TRACE(std::string(d.kindName) + " " + std::string(familyName(family)));
            const QImage image = renderWidget(d.kind, family, showsSharedReading(d.kind) ? metrics : info,
                                              WidgetStyle{}, kNow, 2);
            // Scale 2 doubles the pixels but not the logical size: the picture must also carry its
            // device pixel ratio, or the second check would see twice the widget's size.
            EXPECT_EQ(image.size(), widgetSize(family) * 2);
            EXPECT_EQ(image.deviceIndependentSize().toSize(), widgetSize(family));
            // Transparent outside the rounded shape, opaque inside.
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
            // Four rows above the bottom edge, at half the width: clear of the rounded corners,
            // yet near enough to the edge to show that the background reaches down there.
            EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() - 4)), 255);
            // Something was drawn over the background: the picture is not one flat gradient row.
            std::set<QRgb> colours;
            // Counts the distinct colours along the middle row. An evenly filled row would give 1;
            // text, symbols and their smoothed edges give many more than 8.
            for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, image.height() / 2));
            EXPECT_GT(colours.size(), 8u);
        }
    }
}

// Draws each widget once without a cache and twice with one, then compares the uncached picture
// with the second cached paint pixel by pixel.
TEST(WidgetRender, RepaintsFromKeptPicturesLookTheSame) {
    const WidgetContent metrics = HeltorEntry{kNow, laptop(0.8)};
    const WidgetContent info = systemEntry("Debian GNU/Linux 12 (bookworm)", "Computer");
    for (const auto& d : widgetBundle()) {
        for (WidgetFamily family : {WidgetFamily::small, WidgetFamily::medium}) {
            SCOPED_TRACE(std::string(d.kindName) + " " + std::string(familyName(family)));
            const WidgetContent& shown = showsSharedReading(d.kind) ? metrics : info;
            const QImage direct = renderWidget(d.kind, family, shown, WidgetStyle{}, kNow);
            // Declared outside the paint loop so that it outlives the first paint; inside the
            // loop, each paint would start with an empty cache and the copying path would go
            // untested.
            WidgetPaintCache cache;
            QImage repainted;
            for (int paint = 0; paint < 2; ++paint) {  // the second paint copies the kept pictures
                // A new image for each paint, so nothing of the first can show through in the
                // second. A fresh QImage holds undefined pixels, hence the transparent fill. The
                // painter ends with each pass, before the image is replaced or read.
                repainted = QImage(widgetSize(family), QImage::Format_ARGB32_Premultiplied);
                repainted.fill(Qt::transparent);
                QPainter painter(&repainted);
                paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(widgetSize(family))), d.kind, family, shown,
                            WidgetStyle{}, kNow, &cache);
            }
            // Drawn apart and laid over, edges may round a step differently; nothing may move.
            int different = 0;
            for (int y = 0; y < direct.height(); ++y) {
                for (int x = 0; x < direct.width(); ++x) {
                    const QRgb a = direct.pixel(x, y);
                    const QRgb b = repainted.pixel(x, y);
                    // A pixel counts as different when one channel or more is off by over 6 of
                    // 255, so a one-step rounding difference along an edge is not counted.
                    if (std::abs(qRed(a) - qRed(b)) > 6 || std::abs(qGreen(a) - qGreen(b)) > 6 ||
                        std::abs(qBlue(a) - qBlue(b)) > 6 || std::abs(qAlpha(a) - qAlpha(b)) > 6) {
                        ++different;
                    }
                }
            }
            // Fewer than one pixel in 500 may differ: a picture of 200 by 200 would be allowed 79.
            // A text or ring shifted by a pixel changes far more than a stray edge does.
            EXPECT_LT(different, direct.width() * direct.height() / 500);
        }
    }
}

// Checks first that an entry survives encoding and decoding unchanged, which needs the same kNow
// on both sides because the date is not in the JSON.
TEST(WidgetRender, EntryFilesAreDecodedStrictly) {
    QTemporaryDir dir;
    const SystemInfoEntry entry = systemEntry("Fedora Linux 41", "Framework Laptop");
    std::string error;
    const auto decoded = decodeSystemInfoEntry(systemEntryJSON(entry), kNow, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, entry);

    // One fault each: not an object, a text as the date, a number as the version, and a missing
    // model name. The decoder must refuse the whole entry rather than fill in a default.
    for (const char* bad : {"[]", "{\"bootDate\": \"yesterday\", \"osVersion\": \"x\", \"modelName\": \"y\"}",
                            "{\"bootDate\": 1, \"osVersion\": 2, \"modelName\": \"y\"}", "{\"bootDate\": 1, \"osVersion\": \"x\"}"}) {
        EXPECT_FALSE(decodeSystemInfoEntry(bad, kNow)) << bad;
    }

    // A well-formed entry of the wrong kind: the system widget's JSON handed to the storage
    // widget. renderContent reports this through the string alternative of its result, which holds
    // the message instead of something to draw.
    RenderRequest request;
    request.kind = WidgetKind::storage;
    request.entryFile = writeFile(dir, "wrong.json", systemEntryJSON(entry));
    const auto content = renderContent(request, {}, LocalMetrics(), kNow);
    ASSERT_TRUE(std::holds_alternative<std::string>(content));
    EXPECT_NE(std::get<std::string>(content).find("is not a Storage entry"), std::string::npos);
}

// Runs the executable for 8 fixtures in 2 families and 2 appearances, 32 pictures in all. Names
// may repeat between kinds, as "laptop" does, because the kind is part of both file names; within
// one kind they must differ or a later picture overwrites an earlier one.
TEST(WidgetRender, TheExecutableWritesEveryKindFamilyAndAppearanceToScreenshots) {
    QTemporaryDir dir;
    // The executable does not create missing directories, it fails with "cannot write", so the
    // target has to exist before the first run.
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    struct Fixture {
        const char* name;
        WidgetKind kind;
        std::string entry;
    };
    const Fixture fixtures[] = {
        {"laptop", WidgetKind::battery, *DataSharingManager::encodeSharedMetrics(laptop(0.57))},
        {"laptop-057", WidgetKind::storage, *DataSharingManager::encodeSharedMetrics(laptop(0.57))},
        {"laptop-080", WidgetKind::storage, *DataSharingManager::encodeSharedMetrics(laptop(0.8))},
        // A shared reading no disk can give: the ring full, the percent a dash.
        {"absurd-used", WidgetKind::storage, *DataSharingManager::encodeSharedMetrics([] {
             SystemMetrics m = laptop(0.57);
             // Some 18 million times the total. Free space is set by hand, as total minus used
             // would wrap around.
             m.disk.usedSpace = UINT64_MAX;
             m.disk.freeSpace = 0;
             return m;
         }())},
        {"laptop", WidgetKind::systemInfo, systemEntryJSON(systemEntry("Fedora Linux 41 (Workstation Edition)", "Framework Laptop 13"))},
        {"vm", WidgetKind::battery, *DataSharingManager::encodeSharedMetrics(desktop())},
        {"vm", WidgetKind::storage, *DataSharingManager::encodeSharedMetrics(desktop())},
        {"vm", WidgetKind::systemInfo, systemEntryJSON(systemEntry("Debian GNU/Linux 12 (bookworm)", "Computer"))},
    };
    for (const auto& f : fixtures) {
        const std::string kind(describe(f.kind).argument);
        const std::string entry = writeFile(dir, kind + "-" + f.name + ".json", f.entry);
        for (const char* family : {"small", "medium"}) {
            for (const char* appearance : {"light", "dark"}) {
                const std::string out = std::string(VEXLOR_SCREENSHOTS) + "/widgets-" + kind + "-" + family + "-" + f.name +
                                        "-" + appearance + ".png";
                SCOPED_TRACE(out);
                // --now pins the clock, so the uptime in the picture does not depend on when the
                // test runs.
                const auto run = runExecutable(HELTOR_WIDGETS_BINARY,
                                               {"--render", kind, "--family", family, "--out", out, "--entry", entry,
                                                "--now", "2026-11-30T00:53:20Z", "--appearance", appearance});
                ASSERT_EQ(run.status, 0) << run.err;
                const QImage image(QString::fromStdString(out));
                // Without a scale option the file has the widget's plain size. A PNG that is
                // missing or cannot be read loads as a null image of size 0 by 0 and fails here
                // too.
                EXPECT_EQ(image.size(), widgetSize(*widgetFamilyNamed(family)));
            }
        }
    }
}

TEST(WidgetRender, APictureLargerThanTheFileSizeLimitIsRefusedWithItsReason) {
    // The write that followed a short one at the limit once ended the run by SIGXFSZ.
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/w.png";
    // Returns a program and arguments that start the widgets executable with a limit on the size
    // of files it may write, so the limit does not touch the test process itself.
    const auto [program, arguments] = underFileSizeLimit(200, HELTOR_WIDGETS_BINARY, {"--render", "system", "--out", out});
    const auto run = runExecutable(program, arguments);
    ASSERT_TRUE(run.finished);
    // Signal 0 together with status 1 means the program saw the failed write, reported it and
    // exited by itself. "File too large" is the system's text for EFBIG.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + out + ": File too large"), std::string::npos) << run.err;
}

// Status 2 stands for a command line that makes no sense, status 1 for a sensible request that
// failed on its files: an entry that does not decode or a picture that cannot be written.
TEST(WidgetRender, TheExecutableRefusesWhatItCannotShow) {
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/w.png";
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Row rows[] = {
        {{"--render", "clock", "--out", out}, 2, "unknown widget"},
        {{"--render", "storage", "--family", "large", "--out", out}, 2, "unknown family"},
        {{"--render", "storage"}, 2, "needs --out"},
        {{"--render", "storage", "--out", out, "--now", "yesterday"}, 2, "ISO 8601"},
        {{"--render", "storage", "--out", out, "--entry", writeFile(dir, "bad.json", "{\"disk\": -1}")}, 1, "not a Storage entry"},
        {{"--render", "battery", "--out", dir.path().toStdString() + "/missing/w.png"}, 1, "cannot write"},
        {{"--show"}, 2, "at least one widget"},
        {{"--show", "storage:large"}, 2, "unknown widget"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        const auto run = runExecutable(HELTOR_WIDGETS_BINARY, row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
    // The rows that name this path share it, so a single check after the loop shows that none of
    // the refusals left a picture behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

TEST(WidgetRender, LoadsNoLibraryOfTheApplicationsScreensOrNetwork) {
    QTemporaryDir dir;
    // A directory of its own for the trace, because the loader adds the process id to the name in
    // LD_DEBUG_OUTPUT and the loop below reads whatever it finds there.
    const std::string trace = dir.path().toStdString() + "/trace";
    QDir().mkpath(QString::fromStdString(trace));
    const auto run = runExecutable(HELTOR_WIDGETS_BINARY,
                                   {"--render", "storage", "--out", dir.path().toStdString() + "/w.png"},
                                   {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace + "/ld"},
                                    {"XDG_RUNTIME_DIR", dir.path().toStdString()}});
    ASSERT_EQ(run.status, 0) << run.err;
    // Every shared object the dynamic loader maps, by file name.
    const std::regex loaded(R"(file=(\S+) +\[)");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(trace)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, loaded)) names.insert(std::filesystem::path(m[1].str()).filename().string());
        }
    }
    // Without this the test would pass on an empty trace, since the loop over forbidden names
    // would have nothing to look at.
    EXPECT_TRUE(names.count("libQt6Gui.so.6")) << "the loader's trace is empty";
    // Qt Gui brings its own (D-Bus, fonts, image format plugins); never Qt Widgets, the network,
    // the sound server or the Wi-Fi reader's netlink library.
    const std::regex forbidden("(libQt6(Widgets|Network)|libcurl|libssl|libcrypto|libpulse|libnl-).*");
    for (const auto& name : names) EXPECT_FALSE(std::regex_match(name, forbidden)) << name;
}
