/*
 * Runs the Bluetooth tab against a fake BlueZ on a private message bus, or with none there. The
 * presentation function is checked first on plain values; the other tests build a Scene, press the
 * scan button and watch the view, the accessibility tree and the fake's call counts. Bus replies
 * arrive while the main thread is pumped, so a test waits for a condition before it asserts on
 * what the scan did. A scan lasts until the test calls the stored timer callback.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccessibleTree.h"
#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "TabHost.h"
#include "Heltor/Views/Components/TabCard.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Services/Collectors/FakeBlueZ.h"
#include "Views/Screenshots.h"
#include "Views/FocusWalk.h"
#include "support/MainThreadPump.h"
#include "support/KeyPresses.h"
#include "support/PrivateBus.h"
#include "support/ScreenReaderListening.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kInitial = "Scan for nearby accessories that expose the Bluetooth Battery Service.";
constexpr const char* kUnavailable = "Bluetooth status is unavailable.";

// Leaves gattLevel at its default and gives the level through batteryPercentage; the scan test
// fills gattLevel itself to get the odd case.
FakeBlueZ::Accessory connectedAccessory(const std::string& address, const std::string& name, int percentage) {
    FakeBlueZ::Accessory a;
    a.address = address;
    a.name = name;
    a.batteryPercentage = percentage;
    a.connected = true;
    return a;
}

// A Bluetooth tab whose monitor finds BlueZ (fake or absent) on a private bus; its scan timers
// are the test's to fire.
struct Scene {
    explicit Scene(bool withBlueZ = true) {
        // The fake joins the bus before the view exists, so the monitor can find it at the first
        // press. With false the pointer stays null and the bus carries no BlueZ.
        if (withBlueZ) bluez = std::make_unique<FakeBlueZ>(bus.address(), FakeBlueZ::Adapter{});
        BluetoothBatteryMonitor::Sources sources;
        sources.busAddress = bus.address();
        // Instead of waiting, the timer hands its callback to the test. The lambda keeps this, so
        // a Scene must stay at the address where it was built.
        sources.startTimer = [this](std::chrono::milliseconds duration, std::function<void()> fire) {
            EXPECT_EQ(duration, 12s);
            fires.push_back(std::move(fire));
        };
        // The view is assigned inside the argument, so the raw pointer is set before the host
        // wraps it. The host goes into tab, and deleting it takes the view along.
        tab.reset(hostedLikeTheWindow(view = new BluetoothTabView(sources), QStringLiteral("Bluetooth")));
        tab->resize(820, 560);
    }
    // An empty address means the bus did not start. Without a fake the bus alone decides.
    bool ready() const { return !bus.address().empty() && (!bluez || bluez->ok()); }
    void press() { view->scanButton()->click(); }
    // Needs a Scene with the fake, since bluez is dereferenced once a scan runs. The count is
    // cumulative: 1 in the first scan, 2 in the second. Asking both sides matters because the
    // request still has to cross the bus after the monitor has changed state.
    bool scanningWithDiscovery(int discoveries) const {
        return view->monitor().isScanning() && bluez->startDiscoveries() == discoveries;
    }
    QString emptyMessage() const { return view->emptyState()->messageLabel()->text(); }

    // Declaration order matters: members are destroyed in reverse, so the tab and its monitor go
    // first, then the callbacks and the fake, and the bus they talk over goes last.
    PrivateBus bus;
    std::unique_ptr<FakeBlueZ> bluez;
    // One entry for each timer started, in order; calling fires[0] ends the first scan.
    std::vector<std::function<void()>> fires;
    // Not owned. It dangles once the host is deleted, so the scan test switches to a QPointer
    // before that.
    BluetoothTabView* view = nullptr;
    std::unique_ptr<QWidget> tab;
};

// The id is worked out from the name, so devices in one list should have different names.
BluetoothBatteryDevice device(const std::string& name, int percentage) {
    return {BluetoothBatteryMonitor::peripheralId(name), name, percentage};
}

}  // namespace

TEST(BluetoothTab, PresentsEachLevelAndTheScanButton) {
    struct Case {
        int percentage;
        std::string_view symbol;
        BluetoothRowInk ink;
        QString level;
    };
    // The cases sit on both sides of each boundary. The symbol changes at 10, 40, 70 and 90, the
    // ink between 20 and 21: both of those levels use battery.25percent, but 20 is low and 21 is
    // tint. The two scales are therefore independent, and moving one must not move the other.
    for (const Case& c : {Case{0, "battery.0percent", BluetoothRowInk::low, "0%"},
                          Case{9, "battery.0percent", BluetoothRowInk::low, "9%"},
                          Case{10, "battery.25percent", BluetoothRowInk::low, "10%"},
                          Case{20, "battery.25percent", BluetoothRowInk::low, "20%"},
                          Case{21, "battery.25percent", BluetoothRowInk::tint, "21%"},
                          Case{39, "battery.25percent", BluetoothRowInk::tint, "39%"},
                          Case{40, "battery.50percent", BluetoothRowInk::tint, "40%"},
                          Case{69, "battery.50percent", BluetoothRowInk::tint, "69%"},
                          Case{70, "battery.75percent", BluetoothRowInk::tint, "70%"},
                          Case{89, "battery.75percent", BluetoothRowInk::tint, "89%"},
                          Case{90, "battery.100percent", BluetoothRowInk::tint, "90%"},
                          Case{100, "battery.100percent", BluetoothRowInk::tint, "100%"}}) {
        SCOPED_TRACE(c.percentage);
        const auto p = presentBluetooth({device("Mouse", c.percentage)}, "Found 1 accessory battery level.", false);
        // Stops here if the row is absent, because the checks below index it.
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0].symbol, c.symbol);
        EXPECT_EQ(p.rows[0].ink, c.ink);
        EXPECT_EQ(p.rows[0].levelText, c.level);
        EXPECT_DOUBLE_EQ(p.rows[0].fraction, c.percentage / 100.0);
        // U+2068 and U+2069 isolate the name's text direction, so a right-to-left name cannot
        // reorder the level after it.
        EXPECT_EQ(p.rows[0].accessibleName, QStringLiteral("\u2068Mouse\u2069, battery ") + c.level);
    }

    // The monitor's order stands; the button follows the scan.
    const auto idle = presentBluetooth({device("Keyboard", 64), device("mouse", 80)}, kInitial, false);
    EXPECT_EQ(idle.rows[0].name, QStringLiteral("Keyboard"));
    EXPECT_EQ(idle.rows[1].name, QStringLiteral("mouse"));
    EXPECT_EQ(idle.buttonText, QStringLiteral("Scan nearby"));
    EXPECT_EQ(idle.buttonSymbol, "magnifyingglass");
    EXPECT_TRUE(idle.buttonEnabled);
    // An empty list with the scan flag set is the state right after a press: no rows, and a button
    // that takes no second press.
    const auto scanning = presentBluetooth({}, "Scanning\u2026", true);
    EXPECT_EQ(scanning.buttonText, QStringLiteral("Scanning\u2026"));
    EXPECT_EQ(scanning.buttonSymbol, "dot.radiowaves.left.and.right");
    EXPECT_FALSE(scanning.buttonEnabled);
    EXPECT_TRUE(scanning.rows.empty());
    EXPECT_EQ(scanning.status, QStringLiteral("Scanning\u2026"));
}

TEST(BluetoothTab, ShowsAConnectedAccessoryAtItsLevelAfterAScan) {
    Scene s;
    ASSERT_TRUE(s.ready()) << "dbus-daemon or the fake BlueZ did not start";
    s.tab->show();
    // Nothing touches Bluetooth before the button is pressed.
    pumpMainThreadFor(30ms);
    // The short pump gives an unwanted request time to show up; without it the zero count below
    // would prove little.
    EXPECT_EQ(s.emptyMessage(), kInitial);
    EXPECT_TRUE(s.view->emptyState()->isVisible());
    EXPECT_EQ(s.view->scanButton()->text(), QStringLiteral("Scan nearby"));
    EXPECT_EQ(s.bluez->startDiscoveries(), 0);

    s.press();
    // The view changes at the press, but the fake counts the discovery only once the call has
    // arrived.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.scanningWithDiscovery(1); }));
    EXPECT_EQ(s.view->scanButton()->text(), QStringLiteral("Scanning\u2026"));
    // It had the focus: it keeps it, and takes no press (ControlHold.h).
    ASSERT_EQ(s.view->scanButton()->window()->focusWidget(), s.view->scanButton());
    EXPECT_TRUE(isHeld(s.view->scanButton()));

    const auto keyboard = connectedAccessory("AA:00:00:00:00:01", "Keyboard", 57);
    // The ampersand and the tags are characters Qt can take for a shortcut mark or rich text; the
    // label checks below expect them unchanged.
    const auto pad = connectedAccessory("AA:00:00:00:00:02", "pad & <b>pen</b>", 15);
    // A level characteristic that answers with no bytes is no reading.
    FakeBlueZ::Accessory empty;
    empty.address = "AA:00:00:00:00:03";
    empty.name = "Empty";
    // Set but empty, which differs from leaving the optional unset: the characteristic exists and
    // answers with zero bytes.
    empty.gattLevel = std::vector<uint8_t>{};
    for (const auto& a : {keyboard, pad, empty}) s.bluez->advertise(a);
    // Both levels read and the empty one given up on.
    ASSERT_TRUE(pumpMainThreadUntil([&] {
        // Rows alone are not enough, as a row could be there with its level text still empty. The
        // single disconnect of the third accessory shows that it was dealt with, so its absence
        // from the list is a result and not a matter of timing.
        const auto& shown = s.view->presentation().rows;
        return s.view->rows().size() == 2 && s.bluez->disconnects(empty.address) == 1 && shown.size() == 2 &&
               !shown[0].levelText.isEmpty() && !shown[1].levelText.isEmpty();
    }));

    const auto& rows = s.view->presentation().rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Keyboard"));
    EXPECT_EQ(rows[0].levelText, QStringLiteral("57%"));
    // 57 lies between 40 and 69, hence the half-full symbol; 15 is not above 20, hence the low ink
    // below.
    EXPECT_EQ(rows[0].symbol, "battery.50percent");
    EXPECT_EQ(rows[1].name, QStringLiteral("pad & <b>pen</b>"));
    EXPECT_EQ(rows[1].ink, BluetoothRowInk::low);
    // The presentation is only data; these two lines check that the row widgets really carry it.
    EXPECT_EQ(s.view->rows()[0]->findChild<TextLabel*>(QStringLiteral("level"))->text(), QStringLiteral("57%"));
    EXPECT_EQ(s.view->rows()[1]->findChild<TextLabel*>(QStringLiteral("name"))->text(), QStringLiteral("pad & <b>pen</b>"));
    EXPECT_FALSE(s.view->emptyState()->isVisible());

    // Each row and the button are named for assistive technology.
    const auto tree = accessibleTree(s.tab.get());
    const auto items = withRole(tree, QAccessible::ListItem);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, QStringLiteral("\u2068Keyboard\u2069, battery 57%"));
    EXPECT_EQ(items[1].name, QStringLiteral("\u2068pad & <b>pen</b>\u2069, battery 15%"));
    const auto buttons = withRole(tree, QAccessible::Button);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].name, QStringLiteral("Scanning\u2026"));
    EXPECT_TRUE(buttons[0].state.focused);
    // The held button keeps the focus in the accessibility tree but must not offer to act.
    EXPECT_FALSE(acts(s.view->scanButton()));

    // The scan's end gives the button back; the readings stay.
    ASSERT_EQ(s.fires.size(), 1u);
    // Stands in for the 12 seconds running out; the monitor ends the scan inside this call, so the
    // checks below need no pumping.
    s.fires[0]();
    EXPECT_EQ(s.view->scanButton()->text(), QStringLiteral("Scan nearby"));
    EXPECT_TRUE(s.view->scanButton()->isEnabled());
    EXPECT_EQ(s.view->rows().size(), 2u);

    // A new scan empties the list first (accessories still linked may answer it at once, so the
    // list is watched as it changes).
    std::vector<std::size_t> shown;
    QObject::connect(&s.view->monitor(), &BluetoothBatteryMonitor::devicesChanged,
                     [&] { shown.push_back(s.view->rows().size()); });
    s.press();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.scanningWithDiscovery(2); }));
    ASSERT_FALSE(shown.empty());
    // Two rows were shown before the press, so a first recorded count of 0 means the list was
    // emptied before a new result went in.
    EXPECT_EQ(shown.front(), 0u);

    // Another tab chosen: the window hides this one and deletes it later; the scan stops at once.
    QPointer<BluetoothTabView> view = s.view;
    s.tab->hide();
    // Checked without pumping: hiding must stop the scan within the call itself.
    EXPECT_FALSE(view->monitor().isScanning());
    // release() gives up ownership first; otherwise the Scene's destructor would delete the host a
    // second time.
    s.tab.release()->deleteLater();
    // The first stop came from the timer callback, the second from hiding the tab.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return s.bluez->stopDiscoveries() == 2; }));
    // Deferred deletions wait for the event loop to regain control, so they are sent by hand here.
    // The QPointer then turns null if the view really died with its host.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

// The failure is learned over the bus, so the message is waited for. The button must be usable
// again afterwards, or the user could not retry.
TEST(BluetoothTab, WithoutBlueZItSaysBluetoothIsUnavailable) {
    Scene s(false);
    ASSERT_TRUE(s.ready()) << "dbus-daemon did not start";
    s.tab->show();
    s.press();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return s.emptyMessage() == kUnavailable; })) << s.emptyMessage().toStdString();
    EXPECT_TRUE(s.view->emptyState()->isVisible());
    EXPECT_EQ(s.view->emptyState()->titleLabel()->text(), QStringLiteral("No battery readings yet"));
    EXPECT_TRUE(s.view->scanButton()->isEnabled());
    EXPECT_TRUE(s.view->rows().empty());
}

// "Scan nearby" says what it ended with, once, where the user is: without BlueZ, that Bluetooth is
// unavailable, at every press (the second changes nothing on screen); after a scan that found
// accessories, the summary and each level. What the button says meanwhile is its own name.
TEST(BluetoothTab, AScanSaysWhatItEndedWith) {
    // Keeps just the events with the notification role, so a focus or name change that is also
    // spoken does not count as a notice.
    const auto notices = [](const ScreenReaderListening& reader) {
        QStringList said;
        for (const HeardEvent& e : reader.spoken()) {
            if (e.role == QAccessible::Notification) said << saidOf(e);
        }
        return said;
    };
    {
        Scene s(false);
        ASSERT_TRUE(s.ready()) << "dbus-daemon did not start";
        ASSERT_TRUE(activate(*s.tab));
        // Focus is set before the reader starts listening, so the reader does not record that
        // change.
        s.view->scanButton()->setFocus(Qt::TabFocusReason);
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            // A new reader for each press: the second press has to produce its own notice and
            // cannot pass on the first one's.
            ScreenReaderListening reader;
            pressKey(*s.tab, Qt::Key_Space);
            ASSERT_TRUE(pumpMainThreadUntil([&] { return !notices(reader).isEmpty(); }));
            // The wait ends at the first notice; draining lets a repeated one arrive too, so that
            // the exact comparison below would catch it.
            ASSERT_TRUE(drainMainThread());
            EXPECT_EQ(notices(reader), QStringList{kUnavailable});
            EXPECT_EQ(reader.spoken().size(), 1u) << describe(reader.spoken());
        }
    }
    Scene s;
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(activate(*s.tab));
    s.view->scanButton()->setFocus(Qt::TabFocusReason);
    ScreenReaderListening reader;
    pressKey(*s.tab, Qt::Key_Space);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.scanningWithDiscovery(1); }));
    s.bluez->advertise(connectedAccessory("AA:00:00:00:00:01", "Keyboard", 57));
    s.bluez->advertise(connectedAccessory("AA:00:00:00:00:02", "Mouse", 15));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.view->rows().size() == 2; }));
    ASSERT_TRUE(drainMainThread());
    // Both rows are already on screen here, so a notice for each accessory found would have been
    // heard by now.
    EXPECT_TRUE(notices(reader).isEmpty()) << "nothing is said while it scans";
    ASSERT_EQ(s.fires.size(), 1u);
    s.fires[0]();
    ASSERT_TRUE(drainMainThread());
    // One single notice: the summary, then each row's accessible name closed with a full stop, in
    // list order.
    EXPECT_EQ(notices(reader), QStringList{QStringLiteral(
                                   "Found 2 accessory battery levels. \u2068Keyboard\u2069, battery 57%. "
                                   "\u2068Mouse\u2069, battery 15%.")});
}

// Tab walks the tab as drawn, with the accessories a scan found.
TEST(BluetoothTab, TabWalksTheTabInDrawnOrder) {
    Scene s;
    ASSERT_TRUE(s.ready());
    s.tab->show();
    s.press();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.scanningWithDiscovery(1); }));
    s.bluez->advertise(connectedAccessory("AA:00:00:00:00:01", "MX Keys", 57));
    s.bluez->advertise(connectedAccessory("AA:00:00:00:00:02", "MX Master 3", 18));
    ASSERT_TRUE(pumpMainThreadUntil([&] { return s.view->rows().size() == 2; }));
    // Ends the scan, so the walk meets the button in its idle state. at() throws if no timer was
    // started, where [] would be undefined.
    s.fires.at(0)();
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(*s.tab));
}

TEST(BluetoothTab, WritesLightAndDarkScreenshotsOfItsStates) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // The palette goes on first and events are processed before the grab, so the picture has
        // the new colours and a settled layout. With "scanning" and dark the file name ends in
        // bluetooth-tab-scanning-dark.png.
        const auto shoot = [&](Scene& s, const char* name) {
            s.tab->setPalette(Theme::palette(appearance));
            QApplication::processEvents();
            writeScreenshot(s.tab->grab().toImage(), QStringLiteral(VEXLOR_SCREENSHOTS "/bluetooth-tab-") + name + suffix,
                            appearance);
        };
        {
            Scene s;
            ASSERT_TRUE(s.ready());
            s.tab->show();
            s.press();
            ASSERT_TRUE(pumpMainThreadUntil([&] { return s.scanningWithDiscovery(1); }));
            // Taken before an accessory is advertised, so the picture shows a running scan with an
            // empty list.
            shoot(s, "scanning");
            s.bluez->advertise(connectedAccessory("AA:00:00:00:00:01", "MX Keys", 57));
            s.bluez->advertise(connectedAccessory("AA:00:00:00:00:02", "MX Master 3", 18));
            ASSERT_TRUE(pumpMainThreadUntil([&] { return s.view->rows().size() == 2; }));
            s.fires.at(0)();
            shoot(s, "devices");
        }
        {
            Scene s(false);
            ASSERT_TRUE(s.ready());
            s.tab->show();
            s.press();
            ASSERT_TRUE(pumpMainThreadUntil([&] { return s.emptyMessage() == kUnavailable; }));
            shoot(s, "unavailable");
        }
    }
}
