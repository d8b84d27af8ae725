#pragma once
#include <QWidget>

#include <span>
#include <vector>

#include "Heltor/Services/Collectors/BluetoothBatteryMonitor.h"
#include "Heltor/Views/Presenters/BluetoothTabModel.h"
#include "Heltor/Views/Design/RowPool.h"

namespace heltor {

class EmptyState;
class ProminentButton;
class TabCard;

// The Bluetooth tab: accessory battery levels from a scan the user starts. The view owns its
// monitor, which touches Bluetooth only from the first press of the scan button; the scan stops
// when the view is hidden or destroyed. The list and the status stay as the monitor left them.
class BluetoothTabView final : public QWidget {
    Q_OBJECT
public:
    explicit BluetoothTabView(BluetoothBatteryMonitor::Sources sources, QWidget* parent = nullptr);
    ~BluetoothTabView() override;

    BluetoothBatteryMonitor& monitor() const { return *monitor_; }
    const BluetoothTabPresentation& presentation() const { return presentation_; }
    ProminentButton* scanButton() const { return button_; }
    EmptyState* emptyState() const { return empty_; }
    RowList* rowList() const { return list_; }
    std::span<TabCard* const> rows() const { return rows_.rows(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void scanPressed();
    // Once the monitor has settled what a press led to, says it.
    void tellOutcome();
    void updateRows(const std::vector<BluetoothDeviceRow>& rows);

    BluetoothBatteryMonitor* monitor_;
    BluetoothTabPresentation presentation_;
    ProminentButton* button_ = nullptr;
    EmptyState* empty_ = nullptr;
    RowList* list_ = nullptr;
    RowPool<TabCard> rows_;
    bool awaitingOutcome_ = false;  // a press whose outcome is not said yet
};

}  // namespace heltor
