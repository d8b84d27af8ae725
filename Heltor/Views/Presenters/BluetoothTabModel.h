#pragma once
#include <QString>
#include <QUuid>

#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Collectors/BluetoothBatteryMonitor.h"

namespace heltor {

// The colour of an accessory's row: the tab's tint, or orange once the battery is low.
enum class BluetoothRowInk { tint, low };

// One accessory's reading, as its row shows it; identified by the accessory's id.
struct BluetoothDeviceRow {
    QUuid id;
    QString name;
    std::string_view symbol;  // the battery symbol for the level
    BluetoothRowInk ink = BluetoothRowInk::tint;
    double fraction = 0;      // the bar, 0…1
    QString levelText;        // "57%"
    QString accessibleName;   // "Keyboard, battery 57%"

    bool operator==(const BluetoothDeviceRow&) const = default;
};

// Everything the Bluetooth tab shows for the monitor's state.
struct BluetoothTabPresentation {
    QString buttonText;
    std::string_view buttonSymbol;
    bool buttonEnabled = true;
    // With no rows the empty state shows the monitor's status as its message; with rows the
    // status is not shown.
    QString status;
    std::vector<BluetoothDeviceRow> rows;

    bool operator==(const BluetoothTabPresentation&) const = default;
};

BluetoothTabPresentation presentBluetooth(const std::vector<BluetoothBatteryDevice>& devices, const std::string& status,
                                          bool isScanning);

// What a press of the scan button ended with, said once it is known: the status the empty state
// shows ("Bluetooth status is unavailable."), or the summary and each level found.
QString bluetoothScanOutcome(const BluetoothTabPresentation& presentation);

// The battery symbol for a level 0…100.
std::string_view batterySymbol(int percentage);

namespace BluetoothTabTexts {
QString title();     // "Accessory batteries"
QString subtitle();
QString emptyTitle();  // "No battery readings yet"
QString footnote();
}  // namespace BluetoothTabTexts

}  // namespace heltor
