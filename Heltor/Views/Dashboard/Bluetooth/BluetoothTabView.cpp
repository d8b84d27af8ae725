/*
 * Shows the battery levels of Bluetooth accessories and a button that starts a scan for them. The
 * view owns the monitor and draws from one stored presentation: a change signal from the monitor
 * leads to refresh(), which builds a new presentation, compares it with the stored one and, if
 * they differ, updates the button, the status and the rows. A press also raises awaitingOutcome_,
 * and tellOutcome() lowers it once the monitor has settled, so the result of a press is said once.
 * Hiding the view lowers the flag and stops a running scan.
 */
#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"

#include <QBoxLayout>

#include "Heltor/Platform/Background.h"
#include "Heltor/Views/Components/TabCard.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

namespace {

QColor bluetoothTint() { return Theme::tint(HeltorTab::bluetooth); }

// The platform's standard orange, for a low battery.
QColor lowBatteryOrange() { return QColor::fromRgbF(1.0, 0.584, 0.0); }

// Any ink other than low gets the tab's tint, so a new value of the enum would show as an ordinary
// level until it is given a case here.
QColor inkColor(BluetoothRowInk ink) { return ink == BluetoothRowInk::low ? lowBatteryOrange() : bluetoothTint(); }

}  // namespace

// The monitor is a child object of the view, so Qt deletes it along with the view. build() has to
// come before the signals are connected, because refresh() writes to the button, the list and the
// status without checking that they exist.
BluetoothTabView::BluetoothTabView(BluetoothBatteryMonitor::Sources sources, QWidget* parent)
    : QWidget(parent), monitor_(new BluetoothBatteryMonitor(std::move(sources), this)) {
    setObjectName(QStringLiteral("BluetoothTabView"));
    setAccessibleName(QStringLiteral("Bluetooth"));
    build();
    // The three signals can be walked in one loop because they share a signature; a signal with
    // other parameters would not fit this list and would need its own connect.
    for (auto change : {&BluetoothBatteryMonitor::devicesChanged, &BluetoothBatteryMonitor::statusChanged,
                        &BluetoothBatteryMonitor::isScanningChanged}) {
        connect(monitor_, change, this, [this] {
            refresh();
            // The monitor ends a scan and then says why: heard once it has done both.
            if (awaitingOutcome_) Background::later(this, [this] { tellOutcome(); });
        });
    }
    // The first fill does not go through refresh(), which returns early when the new presentation
    // equals the stored one and could then leave the widgets without their first texts.
    presentation_ = presentBluetooth(monitor_->devices(), monitor_->status(), monitor_->isScanning());
    button_->setText(presentation_.buttonText);
    button_->setSymbol(presentation_.buttonSymbol);
    updateRows(presentation_.rows);
    empty_->messageLabel()->setText(presentation_.status);
}

BluetoothTabView::~BluetoothTabView() {
    // Nothing keeps scanning once the tab is gone; accessories this scan connected are let go.
    monitor_->stop();
}

// Only the fixed parts are made here. The list starts without rows; updateRows() adds them to the
// layout that list_ is given below.
void BluetoothTabView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new TabCard(14, 0.045, QAccessible::Grouping, this);
    header->setAccessibleName(BluetoothTabTexts::title());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(makeTextLabel(BluetoothTabTexts::title(), systemFont(18, FontWeight::bold, FontDesign::rounded),
                                    Hierarchy::primary, header));
    auto* subtitle = makeTextLabel(BluetoothTabTexts::subtitle(), systemFont(11), Hierarchy::secondary, header);
    subtitle->setMaximumLines(0);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    button_ = new ProminentButton(QString(), bluetoothTint(), ProminentButton::Size::regular, header);
    connect(button_, &QAbstractButton::clicked, this, &BluetoothTabView::scanPressed);
    headerRow->addWidget(button_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    empty_ = new EmptyState("battery.0percent", BluetoothTabTexts::emptyTitle(), QString(), this);
    empty_->setMinimumHeight(230);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(empty_);
    list_ = new RowList(BluetoothTabTexts::title(), this);
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    column->addWidget(list_);

    auto* footnote = makeTextLabel(BluetoothTabTexts::footnote(), systemFont(10), Hierarchy::secondary, this);
    footnote->setMaximumLines(0);
    column->addWidget(footnote);
    // Content stays at the top however tall the space the window gives.
    column->addStretch(1);
}

void BluetoothTabView::scanPressed() {
    // The flag goes up before scan(), so a change the monitor signals from within that call
    // already finds it set and queues the outcome.
    awaitingOutcome_ = true;
    monitor_->scan();
    // A press while Bluetooth is off or absent changes nothing: its outcome is the status as it is.
    Background::later(this, [this] { tellOutcome(); });
}

void BluetoothTabView::tellOutcome() {
    // One press can queue this several times, once from the press and once for each change
    // signalled meanwhile. The first call that finds the monitor neither scanning nor waiting
    // speaks and lowers the flag; the others return here.
    if (!awaitingOutcome_ || monitor_->isScanning() || monitor_->isWaiting()) return;
    awaitingOutcome_ = false;
    tellResult(button_, bluetoothScanOutcome(presentation_));
}

void BluetoothTabView::hideEvent(QHideEvent* event) {
    // A scan stopped by leaving the tab has no outcome to say.
    awaitingOutcome_ = false;
    QWidget::hideEvent(event);
    // The flag is already down at this point, so signals sent while the scan stops refresh the
    // view but queue no outcome.
    if (monitor_->isScanning()) monitor_->stop();
}

void BluetoothTabView::refresh() {
    BluetoothTabPresentation p = presentBluetooth(monitor_->devices(), monitor_->status(), monitor_->isScanning());
    // The monitor has three change signals and one event can raise several; those that change
    // nothing shown end here without touching a widget.
    if (p == presentation_) return;
    presentation_ = std::move(p);
    // Compared before the new text is set, since afterwards the two would always match and the
    // focused button would not be read anew.
    const bool renamed = button_->text() != presentation_.buttonText;
    button_->setText(presentation_.buttonText);
    button_->setSymbol(presentation_.buttonSymbol);
    // Pressed, it keeps the keyboard while it scans (ControlHold.h) and says so, read anew.
    enableControl(button_, presentation_.buttonEnabled, presentation_.buttonText);
    if (renamed) retellFocused(button_);
    empty_->messageLabel()->setText(presentation_.status);
    updateRows(presentation_.rows);
}

void BluetoothTabView::updateRows(const std::vector<BluetoothDeviceRow>& rows) {
    empty_->setVisible(rows.empty());
    list_->setVisible(!rows.empty());
    // The cast is unchecked: it holds because build() gives list_ a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    rows_.show(
        rows.size(),
        [&](std::size_t) {
            auto* row = new TabCard(12, 0.045, QAccessible::ListItem, list_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(14, 14, 14, 14);
            line->setSpacing(12);
            auto* symbol = new SymbolView("battery.0percent", 20, bluetoothTint(), row);
            symbol->setFixedWidth(34);
            line->addWidget(symbol);
            auto* name = makeTextLabel(QString(), systemFont(13, FontWeight::semibold), Hierarchy::primary, row);
            // The name and the level are both TextLabels, so the fill step below tells them apart
            // by object name. The symbol and the meter are looked up by type alone, which works
            // while a card holds one of each.
            name->setObjectName(QStringLiteral("name"));
            line->addWidget(name, 1);
            auto* meter = new Meter(0, bluetoothTint(), 5, row);
            meter->setFixedWidth(100);
            line->addWidget(meter);
            auto* level = makeTextLabel(
                QString(), withMonospacedDigits(systemFont(12, FontWeight::semibold, FontDesign::monospaced)),
                Hierarchy::primary, row);
            level->setObjectName(QStringLiteral("level"));
            // With the meter and the level at fixed widths and the name taking the stretch, both
            // line up from card to card whatever the length of the name.
            level->setFixedWidth(42);
            level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(level);
            layout->addWidget(row);
            return row;
        },
        [&](TabCard& card, std::size_t i) {
            const BluetoothDeviceRow& r = rows[i];
            TabCard* row = &card;
            const QColor ink = inkColor(r.ink);
            auto* symbol = row->findChild<SymbolView*>();
            symbol->setSymbol(r.symbol);
            symbol->setInk(ink);
            // These names must match the ones set when the card was made: findChild returns null
            // for a name it does not find, and the result is used unchecked.
            row->findChild<TextLabel*>(QStringLiteral("name"))->setText(r.name);
            row->findChild<TextLabel*>(QStringLiteral("level"))->setText(r.levelText);
            auto* meter = row->findChild<Meter*>();
            meter->setValue(r.fraction);
            meter->setTint(ink);
            updateAccessibleName(row, r.accessibleName);
        });
}

}  // namespace heltor
