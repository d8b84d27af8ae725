/*
 * Shows and edits the alert settings, which live in AppState and not in the widgets. A press on a
 * stepper or the toggle asks AppState for a change; insightSettingsChanged then leads to
 * AlertsPane::refresh, which sets the toggle, the denial caption and each stepper from the stored
 * values. Whether the system allows notifications comes separately, through a callback that fills
 * status_ each time the pane is shown and after the toggle has been used.
 */
#include "Heltor/Views/Settings/AlertsPane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "Heltor/Platform/Background.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Design/ControlHold.h"

namespace heltor {

namespace {

constexpr const char* kIncreaseHint = "Raises this threshold by one step.";
constexpr const char* kDecreaseHint = "Lowers this threshold by one step.";
// Said after "Restore Defaults", and for notifications refused with no reason shown.
constexpr const char* kRestored = "Thresholds restored to their defaults";
constexpr const char* kNotAllowed = "Notifications were not allowed";

}  // namespace

// A stepper does not listen to AppState itself: its owner has to call refresh when the settings
// change, as AlertsPane does.
ThresholdStepper::ThresholdStepper(AppState& state, const ThresholdSetting& entry, QWidget* parent)
    : QWidget(parent), state_(state), entry_(entry) {
    installDesignAccessibility();
    setAccessibleName(written(entry.title));
    auto* row = rowLayout(this);
    row->addWidget(makeText(written(entry.title), 13), 0, Qt::AlignVCenter);
    row->addStretch(1);
    value_ = makeText({}, 13, Hierarchy::secondary);
    row->addWidget(value_, 0, Qt::AlignVCenter);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    up_ = makeChevronButton(true, {}, QSize(22, 13), this);
    down_ = makeChevronButton(false, {}, QSize(22, 13), this);
    buttons->addWidget(up_);
    buttons->addWidget(down_);
    row->addLayout(buttons);
    connect(up_, &ChevronButton::clicked, this, [this] { press(+1); });
    connect(down_, &ChevronButton::clicked, this, [this] { press(-1); });
    // Fills in the value, names and descriptions left empty above, so the label and both buttons
    // have to exist by now.
    refresh();
}

QString ThresholdStepper::accessibleValueText() const { return value_->text(); }

void ThresholdStepper::press(int direction) {
    // A copy of the whole set is changed in this one field and handed back, so the other
    // thresholds keep their values. The label is not touched here; it follows when refresh runs.
    InsightThresholds thresholds = state_.insightThresholds();
    const double current = thresholdValue(thresholds, entry_.field);
    // The direction gives the step its sign: with a step of 5, the lower button asks for -5.
    setThresholdValue(thresholds, entry_.field,
                      adjustedThreshold(current, direction * entry_.step, entry_.lower, entry_.upper));
    state_.setInsightThresholds(thresholds);
}

void ThresholdStepper::refresh() {
    const double number = thresholdValue(state_.insightThresholds(), entry_.field);
    const StepperView v = presentStepper(entry_, number);
    const QString value = QString::fromStdString(v.value);
    // One changed setting refreshes all rows, so the text is compared first; otherwise rows that
    // stayed the same would be announced too.
    if (value != value_->text()) {
        value_->setText(value);
        announceValueChange(this);
    }
    // NaN is unequal even to itself, so without the isnan test a NaN threshold would count as
    // changed at each refresh. The first refresh, with shownValue_ still empty, counts as a
    // change. The number is compared, not its text, so a change that the text does not show counts
    // too.
    const bool changed = !shownValue_ || (*shownValue_ != number && !(std::isnan(*shownValue_) && std::isnan(number)));
    shownValue_ = number;
    // A button at its bound keeps the focus, inert (ControlHold.h): passed to its partner, the next
    // press would step the value back. Its description says so in place of its hint.
    const QString increaseHeld = QString::fromStdString(v.increaseHeld);
    const QString decreaseHeld = QString::fromStdString(v.decreaseHeld);
    enableControl(up_, v.canIncrease, increaseHeld);
    enableControl(down_, v.canDecrease, decreaseHeld);
    updateAccessibleName(up_, QString::fromStdString(v.increaseName));
    up_->setAccessibleValue(value);
    updateAccessibleDescription(up_, v.canIncrease ? value + QStringLiteral(". ") + written(kIncreaseHint)
                                                   : increaseHeld + QStringLiteral("."));
    updateAccessibleName(down_, QString::fromStdString(v.decreaseName));
    down_->setAccessibleValue(value);
    updateAccessibleDescription(down_, v.canDecrease ? value + QStringLiteral(". ") + written(kDecreaseHint)
                                                     : decreaseHeld + QStringLiteral("."));
    // The step button pressed, read again with the value it made.
    if (changed) {
        // Comes last, once names, values and descriptions are up to date, so that the old value is
        // not read out.
        retellFocused(up_);
        retellFocused(down_);
    }
}

AlertsPane::AlertsPane(AppState& state, QWidget* parent) : FormPage(parent), state_(state) {
    FormSection* notifications = addSection();
    toggle_ = makeOutcomeToggle(written("Send notifications"));
    notifications->addRow(toggle_);
    denied_ = makeCaption({}, Theme::caution());
    // The row is kept beside its caption so that refresh can hide it as a whole.
    deniedRow_ = notifications->addRow(denied_);
    notifications->setFooter(written(
        "Insights always appear under Worth a Look and in Diagnosis. With notifications on, each one is also "
        "delivered once; the same insight about the same app is not repeated within an hour."));

    const auto entries = thresholdSettings();
    FormSection* app = addSection(written("Tell me when an app\u2026"));
    FormSection* computer = addSection(written("Tell me when the Mac\u2026"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The position in thresholdSettings() decides the section: entries 0, 1 and 2 go under the
        // app heading, those from 3 on under the computer's. An entry added or moved there can
        // shift others across this line.
        FormSection* section = i < 3 ? app : computer;
        auto* stepper = new ThresholdStepper(state_, entries[i], section->box());
        section->box()->addRow(stepper);
        steppers_.push_back(stepper);
    }
    // These two rows have no stepper: their levels come from macOS, so there is no number to set.
    computer->addLabeledRow(written("Memory pressure"),
                            makeText(written("when macOS reports elevated or critical"), 13, Hierarchy::secondary));
    computer->addLabeledRow(written("Thermal state"),
                            makeText(written("when macOS reports serious or critical"), 13, Hierarchy::secondary));

    FormSection* restore = addSection();
    auto* restoreButton = makeBorderlessButton(written("Restore Defaults"));
    restore->addWidgetsRow({restoreButton});
    addStretch();

    // The toggle shows the setting, not the click: it turns on only once notifications may be
    // shown and the setting is stored, which is what a screen reader hears; a refusal says why.
    connect(toggle_, &OutcomeToggle::asked, this, [this](bool on) {
        // The outcome is judged only after two steps: the request to AppState has finished, and
        // the authorization status has been loaded again. The callback uses this pane, hence
        // whileAlive with the pane as its object.
        state_.setInsightNotifications(on, Background::whileAlive(this, [this, on] {
            loadStatus([this, on] {
                // Only a request to turn notifications on that left the setting off is told as a
                // refusal; turning them off is not.
                if (on && !state_.insightNotificationsEnabled()) tellRefusal();
            });
        }));
        // Does not wait for the callback: it puts the toggle back to the stored setting while the
        // answer is pending.
        refresh();
    });
    connect(restoreButton, &QPushButton::clicked, this, [this, restoreButton] {
        // A default-constructed set holds the defaults, so this replaces the thresholds in one go;
        // the notification setting is not part of the call.
        state_.setInsightThresholds(InsightThresholds());
        tellResult(restoreButton, written(kRestored));
    });
    connect(&state_, &AppState::insightSettingsChanged, this, &AlertsPane::refresh);
    // First fill, made before any status has been loaded; showEvent asks for that.
    refresh();
}

AlertsView AlertsPane::view() const {
    return presentAlerts(state_.insightThresholds(), state_.insightNotificationsEnabled(), status_);
}

void AlertsPane::showEvent(QShowEvent* event) {
    FormPage::showEvent(event);
    // Asked again at each showing, so a permission changed in the system meanwhile is picked up
    // when the pane comes back.
    loadStatus();
}

void AlertsPane::loadStatus(std::function<void()> then) {
    // The callback owns `then`, moved into it, so it does not depend on this call still running
    // when the status arrives.
    state_.notificationAuthorizationStatus(
        Background::whileAlive(this, [this, then = std::move(then)](hub::NotificationAuthorization status) {
            // The status is stored and the pane refreshed before `then` runs, because tellRefusal
            // builds its text from status_.
            status_ = status;
            statusLoaded_ = true;
            refresh();
            if (then) then();
        }));
}

void AlertsPane::tellRefusal() {
    const AlertsView v = view();
    // Says the same reason as the caption when there is one, and the general sentence otherwise.
    tellResult(toggle_, v.deniedText ? QString::fromStdString(*v.deniedText) : written(kNotAllowed));
}

void AlertsPane::refresh() {
    const AlertsView v = view();
    {
        // Keeps setChecked from sending signals as if the user had clicked; the inner braces end
        // the block as soon as the state is set.
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(v.sendNotifications);
    }
    denied_->setText(QString::fromStdString(v.deniedText.value_or("")));
    // Without a denial the row is hidden, so the empty caption takes up no space.
    deniedRow_->setVisible(v.deniedText.has_value());
    for (ThresholdStepper* stepper : steppers_) stepper->refresh();
}

}  // namespace heltor
