/*
 * Builds the form for login, window, appearance and sampling options and keeps it in step with the
 * stored state. A user's change goes to a setter of the settings or to the login item controller;
 * the change signals of both lead back to refresh(), which takes a fresh view and writes it into
 * the widgets. Checkboxes and pickers are set with their signals blocked, so that showing a value
 * is not taken for a choice. The login item is asynchronous: its outcome arrives later through the
 * controller's signal, and a failure is told then.
 */
#include "Heltor/Views/Settings/GeneralPane.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "Heltor/State/Settings.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Settings/LoginItemController.h"

namespace heltor {

namespace {

// Said for a press on the login toggle while its last change or read is under way.
constexpr const char* kLoginBusy = "Waiting for the login item";

QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& t : texts) list << QString::fromStdString(t);
    return list;
}

// With signals on, setChecked() would emit toggled whenever the value differs, and the slots
// connected in the constructor would write the shown value back to the settings.
void showChecked(QCheckBox* box, bool on) {
    const QSignalBlocker block(box);
    box->setChecked(on);
}

void showIndex(SegmentedPicker* picker, int index) {
    const QSignalBlocker block(picker);
    picker->setCurrentIndex(index);
}

}  // namespace

// The controller is a child of the pane, so Qt deletes it along with the pane. The refresh() at
// the end fills the widgets before any login status is known; the first read starts in
// showEvent().
GeneralPane::GeneralPane(Settings& settings, LoginItem loginItem, QWidget* parent)
    : FormPage(parent), settings_(settings), login_(new LoginItemController(std::move(loginItem), this)) {
    FormSection* startup = addSection(written("Startup"));
    openAtLogin_ = makeOutcomeToggle(written("Open at login"));
    startup->addRow(openAtLogin_);
    // The caption starts empty, and its row is kept as well, so that refresh() can hide the whole
    // row while there is no text.
    approval_ = makeCaption({});
    approvalRow_ = startup->addRow(approval_);
    error_ = makeCaption({}, Theme::critical());
    errorRow_ = startup->addRow(error_);
    openWindow_ = makeToggle(written("Open the window when Vexlor starts"));
    startup->addRow(openWindow_);
    showInDock_ = makeToggle(written("Show in Dock"));
    startup->addRow(showInDock_);

    FormSection* look = addSection(written("Appearance"));
    QStringList appearances;
    // Segment n is case n of allCases(), which the activated handler below relies on to turn an
    // index back into a value.
    for (const AppAppearance a : AppAppearance::allCases()) appearances << QString::fromUtf8(a.rawValue().data(), static_cast<int>(a.rawValue().size()));
    appearance_ = makeSegmentedPicker(written("Appearance"), appearances);
    look->addLabeledRow(written("Appearance"), appearance_);

    FormSection* sampling = addSection(written("Sampling"));
    // The labels come from the same array that the activated handler indexes, so a reordered array
    // stays in step with both.
    interval_ = makeSegmentedPicker(written("Read every"), toQStrings(intervalSegments(kUpdateIntervals)));
    sampling->addLabeledRow(written("Read every"), interval_);
    batteryInterval_ =
        makeSegmentedPicker(written("On battery, read every"), toQStrings(intervalSegments(kBatteryIntervals)));
    sampling->addLabeledRow(written("On battery, read every"), batteryInterval_);
    sampling->setFooter(written("System readings use this interval. Apps are re-measured every 3 s while the window is "
                                "visible and every 30 s otherwise. On battery, sensors are read every third interval."));
    addStretch();

    // The toggle shows the desktop's state, not the click: it follows the status read after
    // the change, which is what a screen reader hears.
    connect(openAtLogin_, &OutcomeToggle::asked, this, [this](bool on) {
        // Tells a change the user asked for from the plain reads that showEvent() starts, so that
        // an earlier error still on show is not spoken again at each opening of the pane.
        loginAsked_ = true;
        login_->setRegistered(on);
        refresh();
    });
    connect(openWindow_, &QCheckBox::toggled, this, [this](bool on) { settings_.setOpenWindowAtLaunch(on); });
    connect(showInDock_, &QCheckBox::toggled, this, [this](bool on) { settings_.setShowInDock(on); });
    connect(appearance_, &SegmentedPicker::activated, this, [this](int index) {
        const auto all = AppAppearance::allCases();
        // An index outside the cases, such as -1 for no selection, stores nothing.
        if (index >= 0 && index < static_cast<int>(all.size())) settings_.setAppearance(all[static_cast<std::size_t>(index)]);
    });
    connect(interval_, &SegmentedPicker::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(kUpdateIntervals))) {
            settings_.setUpdateInterval(kUpdateIntervals[index]);
        }
    });
    connect(batteryInterval_, &SegmentedPicker::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(kBatteryIntervals))) {
            settings_.setBatterySavingInterval(kBatteryIntervals[index]);
        }
    });
    connect(login_, &LoginItemController::changed, this, [this] {
        refresh();
        // The controller signals at the start of a change as well as at its end, hence the busy
        // test. With a read queued behind the change, the pending count goes 2, 1, 0, and the
        // result is told at 0.
        if (loginAsked_ && !login_->isBusy()) loginChangeDone();
    });
    connect(&settings_, &Settings::appSettingsChanged, this, &GeneralPane::refresh);
    connect(&settings_, &Settings::monitoringSettingsChanged, this, &GeneralPane::refresh);
    refresh();
}

// Nothing is cached here: each call gathers the current values and leaves the wording and the
// choice of segments to presentGeneral(). The login status is empty until the first read has come
// back.
GeneralView GeneralPane::view() const {
    GeneralInput in;
    in.loginStatus = login_->status();
    in.loginError = login_->lastError();
    in.openWindowAtLaunch = settings_.openWindowAtLaunch();
    in.showInDock = settings_.showInDock();
    in.appearance = settings_.appearance();
    in.updateInterval = settings_.updateInterval();
    in.batterySavingInterval = settings_.batterySavingInterval();
    return presentGeneral(in);
}

void GeneralPane::showEvent(QShowEvent* event) {
    FormPage::showEvent(event);
    login_->refresh();
}

// The flag is cleared first, so later signals do not repeat the message. Success says nothing
// here, and the reason is taken from the view so that the spoken text matches the error row.
void GeneralPane::loginChangeDone() {
    loginAsked_ = false;
    if (const auto error = view().loginErrorText) tellResult(openAtLogin_, QString::fromStdString(*error));
}

void GeneralPane::refresh() {
    const GeneralView v = view();
    showChecked(openAtLogin_, v.openAtLogin);
    // Busy, it keeps the keyboard (ControlHold.h): disabled, it would pass the focus to the next
    // box, which the user's next Space would change.
    enableControl(openAtLogin_, v.loginToggleEnabled && !login_->isBusy(), written(kLoginBusy));
    // Without a text the caption is emptied and its row hidden, so an old message neither lingers
    // nor leaves a gap; the error row works the same way.
    approval_->setText(QString::fromStdString(v.approvalText.value_or("")));
    approvalRow_->setVisible(v.approvalText.has_value());
    error_->setText(QString::fromStdString(v.loginErrorText.value_or("")));
    errorRow_->setVisible(v.loginErrorText.has_value());
    showChecked(openWindow_, v.openWindowAtLaunch);
    showChecked(showInDock_, v.showInDock);
    showIndex(appearance_, v.appearanceIndex);
    showIndex(interval_, v.intervalIndex);
    showIndex(batteryInterval_, v.batteryIntervalIndex);
}

}  // namespace heltor
