/*
 * Maps the Bluetooth monitor's devices, status and scanning flag to the texts, symbols and rows of
 * its tab. presentBluetooth makes one row per device in the order given, and bluetoothScanOutcome
 * later builds the spoken result from that same presentation, so what is heard matches the rows.
 * No state is held here.
 */
#include "Heltor/Views/Presenters/BluetoothTabModel.h"

#include <algorithm>

#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor {

namespace BluetoothTabTexts {
QString title() { return QStringLiteral("Accessory batteries"); }
QString subtitle() { return QStringLiteral("Reads the standard Bluetooth Battery Service from nearby BLE accessories."); }
QString emptyTitle() { return QStringLiteral("No battery readings yet"); }
QString footnote() {
    return QStringLiteral(
        "Bluetooth device vendors choose whether to expose a battery reading. Vexlor only displays levels a device "
        "makes available; it does not infer or invent percentages.");
}
}  // namespace BluetoothTabTexts

// Each bound belongs to the step above it: 9 gives the empty symbol, 10 the quarter one, and 90
// the full one. Values outside 0 to 100 fall into the end steps.
std::string_view batterySymbol(int percentage) {
    if (percentage < 10) return "battery.0percent";
    if (percentage < 40) return "battery.25percent";
    if (percentage < 70) return "battery.50percent";
    if (percentage < 90) return "battery.75percent";
    return "battery.100percent";
}

BluetoothTabPresentation presentBluetooth(const std::vector<BluetoothBatteryDevice>& devices, const std::string& status,
                                          bool isScanning) {
    BluetoothTabPresentation p;
    p.buttonText = isScanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("Scan nearby");
    p.buttonSymbol = isScanning ? "dot.radiowaves.left.and.right" : "magnifyingglass";
    p.buttonEnabled = !isScanning;
    p.status = QString::fromStdString(status);
    p.rows.reserve(devices.size());
    for (const BluetoothBatteryDevice& device : devices) {
        // The monitor passes only levels 0…100; the bar and symbol stay in range regardless, and
        // the text shows what was reported.
        const int level = std::clamp(device.percentage, 0, 100);
        BluetoothDeviceRow row;
        row.id = device.id;
        row.name = QString::fromStdString(device.name);
        row.symbol = batterySymbol(level);
        // A level of exactly 20 already counts as low; 21 is the first to get the tint.
        row.ink = level > 20 ? BluetoothRowInk::tint : BluetoothRowInk::low;
        row.fraction = level / 100.0;
        row.levelText = QString::number(device.percentage) + u'%';
        row.accessibleName = PlainText::isolated(device.name) + QStringLiteral(", battery ") + row.levelText;
        p.rows.push_back(std::move(row));
    }
    return p;
}

// The status comes first, then each row's name and level closed with a full stop, as in "Keyboard,
// battery 57%.". Without rows only the status is passed on.
QString bluetoothScanOutcome(const BluetoothTabPresentation& presentation) {
    QStringList said{presentation.status};
    for (const BluetoothDeviceRow& row : presentation.rows) said << row.accessibleName + u'.';
    return spokenParts(said);
}

}  // namespace heltor
