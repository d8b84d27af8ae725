/*
 * Builds the Sound and Bluetooth views, handing each one just its own service from the context
 * rather than the context itself.
 */
#include "Heltor/Views/Dashboard/SecondaryTabs.h"

#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"

namespace heltor {

QWidget* makeSoundTab(const ScreenContext& context) { return new SoundTabView(context.services.sound()); }

QWidget* makeBluetoothTab(const ScreenContext& context) {
    return new BluetoothTabView(context.services.bluetooth());
}

}  // namespace heltor
