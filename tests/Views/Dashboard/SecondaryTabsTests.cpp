#include <gtest/gtest.h>

#include <memory>

#include "App/State/HubFakes.h"
#include "Heltor/App/State/AppState.h"
#include "Heltor/App/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "Heltor/Views/Dashboard/Screens.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"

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
