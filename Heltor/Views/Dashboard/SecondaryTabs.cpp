#include "Heltor/Views/Dashboard/SecondaryTabs.h"

#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"

namespace heltor {

QWidget* makeSoundTab(const ScreenContext&) { return new SoundTabView; }

QWidget* makeBluetoothTab(const ScreenContext&) { return new BluetoothTabView; }

}  // namespace heltor
