/*
 * Checks that the screen factory gives the Sound and Bluetooth tabs their views, and that those
 * views work through the ScreenServices in the context they are handed. One test passes default
 * services and looks only at freshly made widgets. The other hands in a fixed sound reading, a
 * private bus and a timer that only records, then shows or clicks a view and pumps the main thread
 * until the handed source leaves its trace.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"
#include "Heltor/Views/Design/Controls.h"
#include "Services/Collectors/FakeBlueZ.h"
#include "State/HubFakes.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;

TEST(SecondaryTabs, SoundAndBluetoothHaveTheirScreens) {
    HubFixture f;
    AppState state{f.services()};
    ScreenServices services;
    ScreenContext context{state, services};
    std::unique_ptr<QWidget> sound(makeScreen(HeltorTab::sound, context));
    EXPECT_NE(qobject_cast<SoundTabView*>(sound.get()), nullptr);
    std::unique_ptr<QWidget> bluetooth(makeScreen(HeltorTab::bluetooth, context));
    auto* view = qobject_cast<BluetoothTabView*>(bluetooth.get());
    ASSERT_NE(view, nullptr);
    // Made, not scanning: nothing Bluetooth happens before the button is pressed.
    EXPECT_FALSE(view->monitor().isScanning());
    EXPECT_EQ(view->monitor().status(), "Scan for nearby accessories that expose the Bluetooth Battery Service.");
}

// The tabs reach the sound server and BlueZ through what the application hands the screens, so a
// rig's fakes stand in for both.
TEST(SecondaryTabs, TabsUseTheServicesTheyAreHanded) {
    HubFixture f;
    AppState state{f.services()};
    PrivateBus bus;
    // The fake needs the bus's address, so the bus comes first; declared earlier, it is also
    // destroyed after the fake.
    FakeBlueZ bluez(bus.address(), FakeBlueZ::Adapter{});
    ASSERT_TRUE(!bus.address().empty() && bluez.ok());
    // The startTimer lambda below holds this by reference, so it is declared ahead of the views
    // and outlives them. The lambda drops the callback it is given, so the timer never fires and
    // nobody waits out the three seconds.
    std::vector<std::chrono::milliseconds> timers;
    ScreenServices services({
        .sound = {.read = [] { return AudioOutputSnapshot{"Handed Output", 0.5f, true, {}}; },
                  .setOutputVolume = [](float) { return true; }},
        .bluetooth = {.busAddress = bus.address(),
                      .scanDuration = std::chrono::seconds(3),
                      .startTimer = [&](std::chrono::milliseconds duration,
                                        std::function<void()>) { timers.push_back(duration); }},
    });
    ScreenContext context{state, services};

    std::unique_ptr<QWidget> sound(makeScreen(HeltorTab::sound, context));
    auto* soundView = qobject_cast<SoundTabView*>(sound.get());
    ASSERT_NE(soundView, nullptr);
    // Readings start when the view is shown, and the result reaches it through the main thread,
    // hence the pumping.
    sound->show();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return soundView->snapshot().deviceName == "Handed Output"; }));

    std::unique_ptr<QWidget> bluetooth(makeScreen(HeltorTab::bluetooth, context));
    auto* bluetoothView = qobject_cast<BluetoothTabView*>(bluetooth.get());
    ASSERT_NE(bluetoothView, nullptr);
    bluetoothView->scanButton()->click();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !timers.empty(); }));
    // The duration was recorded in milliseconds; chrono compares in a common unit, so 3000 ms
    // equals 3 s.
    EXPECT_EQ(timers.front(), std::chrono::seconds(3));
}
