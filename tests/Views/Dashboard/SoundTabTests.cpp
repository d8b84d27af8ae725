#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AccessibleTree.h"
#include "TabHost.h"
#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/SerialExecutor.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"
#include "Heltor/Views/Dashboard/Sound/VolumeSlider.h"
#include "Heltor/Views/Components/TabCard.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Services/Audio/PulseServer.h"
#include "Views/Screenshots.h"
#include "Views/FocusWalk.h"
#include "support/MainThreadPump.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

AudioOutputSnapshot output(std::optional<float> volume, bool settable, std::vector<AudioProcessActivity> processes = {}) {
    return {"Speakers", volume, settable, std::move(processes)};
}

// A sound server in the test's hands, called from the view's workers: it answers reads with its
// output, takes volumes like a server does, and holds calls back until released.
struct FakeOutput {
    std::mutex mutex;
    std::condition_variable released;
    AudioOutputSnapshot current = output(0.5f, true);
    bool holdReads = false;
    bool holdSets = false;
    bool refuse = false;
    int reads = 0;
    int readsAsked = 0;  // counted before a held read waits
    std::vector<float> sets;

    int readCount() {
        std::lock_guard lock(mutex);
        return reads;
    }
    int readsAskedCount() {
        std::lock_guard lock(mutex);
        return readsAsked;
    }
    std::vector<float> setValues() {
        std::lock_guard lock(mutex);
        return sets;
    }
    void change(const std::function<void(FakeOutput&)>& fn) {
        {
            std::lock_guard lock(mutex);
            fn(*this);
        }
        released.notify_all();
    }
};

SoundTabView::Sources sourcesOf(const std::shared_ptr<FakeOutput>& fake, std::chrono::milliseconds interval = 10ms) {
    SoundTabView::Sources s;
    s.read = [fake] {
        std::unique_lock lock(fake->mutex);
        ++fake->readsAsked;
        fake->released.wait(lock, [&] { return !fake->holdReads; });
        ++fake->reads;
        return fake->current;
    };
    s.setOutputVolume = [fake](float value) {
        std::unique_lock lock(fake->mutex);
        fake->sets.push_back(value);
        fake->released.wait(lock, [&] { return !fake->holdSets; });
        if (fake->refuse) return false;
        fake->current.volume = value;
        return true;
    };
    s.pollInterval = interval;
    return s;
}

// The user moves the knob (a drag step, a key or a click on the track all end here).
void userMoves(VolumeSlider* slider, double fraction) { slider->setValue(VolumeSlider::position(fraction)); }

// Lets two more readings of the view's loop come in. A reading is asked for only after the one
// before it was shown, and a volume waiting to be sent goes out before it: so whatever the first
// reading set off has been sent and answered by the time the second is read.
::testing::AssertionResult twoMoreReadings(FakeOutput& fake) {
    const int reads = fake.readCount();
    if (pumpMainThreadUntil([&] { return fake.readCount() >= reads + 2; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the readings stopped";
}

}  // namespace

TEST(SoundTab, PresentsTheOutputAndTheAppsPlaying) {
    struct Case {
        const char* what;
        AudioOutputSnapshot snapshot;
        QString volumeText;
        bool showsSlider;
        double sliderValue;
    };
    const std::vector<Case> cases = {
        {"before a reading", AudioOutputSnapshot::unavailable, QStringLiteral("\u2014"), false, 0},
        {"half", output(0.5f, true), QStringLiteral("50%"), true, 0.5},
        {"cut, not rounded", output(0.999f, true), QStringLiteral("99%"), true, 0.999},
        {"a float a hair under", output(0.7f, true), QStringLiteral("70%"), true, 0.7},
        {"70 % in the server's steps", output(45875.0f / 65536, true), QStringLiteral("70%"), true, 0.69999695},
        {"just under a step", output(0.6999f, true), QStringLiteral("69%"), true, 0.6999},
        {"silent", output(0.0f, true), QStringLiteral("0%"), true, 0},
        {"full", output(1.0f, true), QStringLiteral("100%"), true, 1},
        {"read but not settable", output(0.3f, false), QStringLiteral("30%"), false, 0.3},
        {"settable without a volume", output(std::nullopt, true), QStringLiteral("\u2014"), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SoundTabPresentation p = presentSound(c.snapshot);
        EXPECT_EQ(p.deviceName, QString::fromStdString(c.snapshot.deviceName));
        EXPECT_EQ(p.volumeText, c.volumeText);
        EXPECT_EQ(p.showsSlider, c.showsSlider);
        if (c.showsSlider) {
            EXPECT_NEAR(p.sliderValue, c.sliderValue, 1e-6);
        }
        EXPECT_EQ(p.countText, QStringLiteral("0"));
        EXPECT_TRUE(p.rows.empty());
    }
    EXPECT_EQ(presentSound(AudioOutputSnapshot::unavailable).deviceName, QStringLiteral("No output device"));

    // Rows keep the reading's order; an app without an id shows its process id.
    const SoundTabPresentation p = presentSound(output(
        0.5f, true, {{412, "mpv", std::nullopt}, {77, "Firefox", "org.mozilla.firefox"}, {9, "Process 9", std::nullopt}}));
    EXPECT_EQ(p.countText, QStringLiteral("3"));
    EXPECT_EQ(p.rows, (std::vector<SoundAppRow>{
                          {412, "mpv", "PID 412", "\u2068mpv\u2069, PID 412, Playing"},
                          {77, "Firefox", "org.mozilla.firefox", "\u2068Firefox\u2069, org.mozilla.firefox, Playing"},
                          {9, "Process 9", "PID 9", "\u2068Process 9\u2069, PID 9, Playing"},
                      }));

    // The texts a user reads here say what Linux offers.
    EXPECT_EQ(SoundTabTexts::sliderName(), QStringLiteral("Output volume"));
    for (const QString& text : {SoundTabTexts::emptyMessage(), SoundTabTexts::footnote()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("macOS"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("sound settings"))) << text.toStdString();
    }
}

TEST(SoundTab, ReadsOffTheMainThreadAndStopsWhileHidden) {
    auto fake = std::make_shared<FakeOutput>();
    fake->holdReads = true;
    fake->current = output(0.5f, true, {{412, "mpv", std::nullopt}});
    SoundTabView view(sourcesOf(fake));
    view.show();
    // The first reading is out and stuck: the view was shown all the same, and shows what it
    // shows before a reading.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return fake->readsAskedCount() == 1; }));
    EXPECT_EQ(view.deviceLabel()->text(), QStringLiteral("No output device"));
    EXPECT_EQ(view.volumeLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(view.slider()->isVisible());
    EXPECT_TRUE(view.volumeSpinner()->isVisible());
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0"));

    fake->change([](FakeOutput& f) { f.holdReads = false; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.deviceLabel()->text() == QStringLiteral("Speakers"); }));
    EXPECT_EQ(view.volumeLabel()->text(), QStringLiteral("50%"));
    EXPECT_TRUE(view.slider()->isVisible());
    EXPECT_FALSE(view.volumeSpinner()->isVisible());
    EXPECT_EQ(view.slider()->value(), 500);
    EXPECT_FALSE(view.emptyState()->isVisible());
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("1"));

    // Readings follow one another; each change shows in place.
    fake->change([](FakeOutput& f) { f.current.activeProcesses.push_back({500, "aplay", std::nullopt}); });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.rows().size() == 2; }));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("2"));
    fake->change([](FakeOutput& f) { f.current = output(0.3f, false); });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.rows().empty(); }));
    EXPECT_EQ(view.volumeLabel()->text(), QStringLiteral("30%"));
    EXPECT_FALSE(view.slider()->isVisible());
    EXPECT_TRUE(view.volumeSpinner()->isVisible());

    // Hidden: no more readings. Shown again: one at once.
    view.hide();
    // A reading still out comes back; then, for ten of the loop's intervals, none is asked for.
    Background::applicationWorker("vexlor-audio").waitUntilIdle();
    drainMainThread();
    const int reads = fake->readCount();
    pumpMainThreadFor(100ms);
    EXPECT_EQ(fake->readCount(), reads);
    view.show();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return fake->readCount() > reads; }));
}

TEST(SoundTab, TheSoundServerIsAskedOnTheApplicationsAudioWorker) {
    // One worker for every view, kept by the application object and joined when it ends.
    auto fake = std::make_shared<FakeOutput>();
    SoundTabView::Sources sources = sourcesOf(fake);
    auto elsewhere = std::make_shared<std::atomic<int>>(0);  // reads on any other thread
    sources.read = [read = sources.read, elsewhere] {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        if (std::string(name) != "vexlor-audio") ++*elsewhere;
        return read();
    };
    SoundTabView view(std::move(sources));
    view.show();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.deviceLabel()->text() == QStringLiteral("Speakers"); }));
    view.hide();
    EXPECT_EQ(*elsewhere, 0);
    EXPECT_NE(QCoreApplication::instance()->findChild<QObject*>("vexlor-audio", Qt::FindDirectChildrenOnly), nullptr);
}

TEST(SoundTab, TheSliderFollowsTheUserNotTheReadings) {
    auto fake = std::make_shared<FakeOutput>();
    SoundTabView view(sourcesOf(fake));
    view.show();
    VolumeSlider* slider = view.slider();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return slider->isVisible() && slider->value() == 500; }));

    // Held: the user's position stays while readings say otherwise (another app turned it down).
    slider->setSliderDown(true);
    userMoves(slider, 0.7);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.volumeLabel()->text() == QStringLiteral("70%"); }));
    fake->change([](FakeOutput& f) { f.current.volume = 0.2f; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.volumeLabel()->text() == QStringLiteral("20%"); }));
    ASSERT_TRUE(twoMoreReadings(*fake));
    EXPECT_EQ(slider->value(), 700);

    // Let go: the knob shows the output again; readings moving it send nothing back.
    slider->setSliderDown(false);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return slider->value() == 200; }));
    ASSERT_TRUE(twoMoreReadings(*fake));
    EXPECT_EQ(fake->setValues(), std::vector<float>{0.7f});

    // A drag faster than the server: the newest position waits and is sent last; the ones in
    // between are skipped, and the output ends where the knob did.
    fake->change([](FakeOutput& f) { f.holdSets = true; });
    slider->setSliderDown(true);
    userMoves(slider, 0.3);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return fake->setValues().size() == 2; }));
    userMoves(slider, 0.4);
    userMoves(slider, 0.55);
    slider->setSliderDown(false);
    fake->change([](FakeOutput& f) { f.holdSets = false; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view.volumeLabel()->text() == QStringLiteral("55%"); }));
    ASSERT_TRUE(twoMoreReadings(*fake));
    EXPECT_EQ(fake->setValues(), (std::vector<float>{0.7f, 0.3f, 0.55f}));
    EXPECT_EQ(slider->value(), 550);

    // A press on the track takes the knob there and holds it for the drag.
    const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(slider, &press);
    EXPECT_TRUE(slider->isSliderDown());
    EXPECT_NEAR(slider->value(), 750, 30);
    QMouseEvent release(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(slider, &release);
    EXPECT_FALSE(slider->isSliderDown());
    const float pressed = static_cast<float>(slider->value()) / VolumeSlider::kRange;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return fake->setValues().size() == 4 && view.presentation().sliderValue == pressed; }));
    EXPECT_EQ(fake->setValues().back(), pressed);

    // Refused: nothing changes but the knob, which goes back to the output's volume.
    fake->change([](FakeOutput& f) { f.refuse = true; });
    const int before = slider->value();
    const QString shown = view.volumeLabel()->text();
    userMoves(slider, 0.1);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return fake->setValues().size() == 5; }));
    EXPECT_TRUE(pumpMainThreadUntil([&] { return slider->value() == before; }));
    EXPECT_EQ(view.volumeLabel()->text(), shown);
}

TEST(SoundTab, AssistiveTechnologyReadsTheSliderAndEachApp) {
    auto fake = std::make_shared<FakeOutput>();
    fake->current = output(0.42f, true,
                           {{31, "<b>Player</b> & Co", std::nullopt}, {77, "Firefox", "org.mozilla.firefox"}});
    std::unique_ptr<QWidget> tab(hostedLikeTheWindow(new SoundTabView(sourcesOf(fake, 1h)), QStringLiteral("Sound")));
    tab->resize(760, 700);
    tab->show();
    auto* view = tab->findChild<SoundTabView*>();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view->rows().size() == 2; }));

    const auto tree = accessibleTree(tab.get());
    const auto sliders = withRole(tree, QAccessible::Slider);
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_EQ(sliders[0].name, QStringLiteral("Output volume"));
    EXPECT_EQ(sliders[0].value, QStringLiteral("42 percent"));
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(view->slider())->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(value->currentValue().toDouble(), 42, 0.1);
    EXPECT_EQ(value->maximumValue().toDouble(), 100);

    const auto lists = withRole(tree, QAccessible::List);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].name, QStringLiteral("Active audio apps"));
    const auto items = withRole(tree, QAccessible::ListItem);
    ASSERT_EQ(items.size(), 2u);
    // Names are plain text, as given.
    EXPECT_EQ(items[0].name, QStringLiteral("\u2068<b>Player</b> & Co\u2069, PID 31, Playing"));
    EXPECT_EQ(items[1].name, QStringLiteral("\u2068Firefox\u2069, org.mozilla.firefox, Playing"));
    EXPECT_EQ(view->rows()[0]->findChild<TextLabel*>(QStringLiteral("name"))->text(), QStringLiteral("<b>Player</b> & Co"));

    // A screen reader sets the volume in percent, as the user would.
    value->setCurrentValue(64.0);
    EXPECT_TRUE(pumpMainThreadUntil([&] { return fake->setValues() == std::vector<float>{0.64f}; }));
}

TEST(SoundTab, ListsAPlayerAndSetsTheVolumeOfAPrivateSoundServer) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "pulseaudio could not start a private server here; the Sound tab's live check is skipped";
    ScopedEnvironmentVariable pulse("PULSE_SERVER", server.address().c_str());
    QProcess player;
    player.setProcessEnvironment(server.clientEnvironment());
    player.start("paplay", {"--raw", "--rate=8000", "--channels=1", "/dev/zero"});
    ASSERT_TRUE(player.waitForStarted(5000)) << "paplay did not start";

    SoundTabView::Sources sources;  // the sound server itself
    sources.pollInterval = 50ms;
    SoundTabView view(sources);
    view.show();
    const auto lists = [&](const QString& name) {
        for (const auto& row : view.presentation().rows) {
            if (row.name == name) return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpMainThreadUntil([&] { return lists(QStringLiteral("paplay")) && view.slider()->isVisible(); }));
    EXPECT_EQ(view.deviceLabel()->text(), QStringLiteral("Null Output"));
    EXPECT_EQ(view.volumeLabel()->text(), QStringLiteral("100%"));
    const auto row = std::find_if(view.presentation().rows.begin(), view.presentation().rows.end(),
                                  [](const SoundAppRow& r) { return r.name == QStringLiteral("paplay"); });
    EXPECT_EQ(row->id, player.processId());

    // The user moves the slider: the sink follows.
    userMoves(view.slider(), 0.25);
    const auto sinkVolumes = [&] {
        const QString out = server.runClient("pactl", {"get-sink-volume", "@DEFAULT_SINK@"});
        std::vector<long> volumes;
        static const QRegularExpression channel(R"((?:front-left|front-right|mono): (\d+) /)");
        for (auto it = channel.globalMatch(out); it.hasNext();) volumes.push_back(it.next().captured(1).toLong());
        return volumes;
    };
    EXPECT_TRUE(pumpMainThreadUntil([&] {
        const auto v = sinkVolumes();
        return !v.empty() && std::all_of(v.begin(), v.end(), [](long x) { return x == 16384; });
    })) << server.runClient("pactl", {"get-sink-volume", "@DEFAULT_SINK@"}).toStdString();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return view.volumeLabel()->text() == QStringLiteral("25%"); }));

    player.kill();
    player.waitForFinished(3000);
}

// Tab walks the tab as drawn: the volume slider, then each app playing.
TEST(SoundTab, TabWalksTheTabInDrawnOrder) {
    auto fake = std::make_shared<FakeOutput>();
    fake->current = {"Built-in Audio Analog Stereo", 0.62f, true,
                     {{2318, "Firefox", "org.mozilla.firefox"}, {4121, "paplay", std::nullopt}}};
    std::unique_ptr<QWidget> tab(hostedLikeTheWindow(new SoundTabView(sourcesOf(fake, 1h)), QStringLiteral("Sound")));
    tab->resize(820, 560);
    tab->show();
    auto* view = tab->findChild<SoundTabView*>();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return view->rows().size() == 2; }));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(*tab));
}

TEST(SoundTab, WritesLightAndDarkScreenshotsWithTwoAppsPlaying) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        auto fake = std::make_shared<FakeOutput>();
        fake->current = {"Built-in Audio Analog Stereo", 0.62f, true,
                         {{2318, "Firefox", "org.mozilla.firefox"}, {4121, "paplay", std::nullopt}}};
        std::unique_ptr<QWidget> tab(hostedLikeTheWindow(new SoundTabView(sourcesOf(fake, 1h)), QStringLiteral("Sound")));
        tab->setPalette(Theme::palette(appearance));
        tab->resize(820, 560);
        tab->show();
        auto* view = tab->findChild<SoundTabView*>();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return view->rows().size() == 2; }));
        QApplication::processEvents();
        writeScreenshot(tab.get(), "sound-tab", appearance);
    }
}
