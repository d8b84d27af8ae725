#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QCheckBox;
class QPushButton;

namespace heltor {

class AppState;

// A labelled threshold with small up and down buttons that move it one step within its range;
// each press writes the whole thresholds record back through AppState. For assistive technology
// it is a group named by its label whose value is the shown figure; both buttons carry the
// figure as their value too.
class ThresholdStepper final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    ThresholdStepper(AppState& state, const ThresholdSetting& entry, QWidget* parent = nullptr);

    void refresh();
    // One press: +1 up, −1 down.
    void press(int direction);
    ChevronButton* upButton() const { return up_; }
    ChevronButton* downButton() const { return down_; }
    TextLabel* valueLabel() const { return value_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleValueText() const override;

private:
    AppState& state_;
    ThresholdSetting entry_;
    TextLabel* value_;
    // The value shown last: two values may read the same ("10 GB in an hour" for 10 and 10.25).
    std::optional<double> shownValue_;
    ChevronButton* up_;
    ChevronButton* down_;
};

// Insight notifications and the six limits the insight rules check.
class AlertsPane final : public FormPage {
    Q_OBJECT
public:
    explicit AlertsPane(AppState& state, QWidget* parent = nullptr);

    AlertsView view() const;
    const std::vector<ThresholdStepper*>& steppers() const { return steppers_; }
    OutcomeToggle* notificationsToggle() const { return toggle_; }
    // The notification status has been read since the pane was shown.
    bool hasStatus() const { return statusLoaded_; }

protected:
    // The status is read each time the pane is shown: the user may have started a notification
    // service meanwhile.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Reads the status; `then` runs once it is shown.
    void loadStatus(std::function<void()> then = {});
    // The user asked for notifications and got none: the reason shown is said.
    void tellRefusal();

    AppState& state_;
    hub::NotificationAuthorization status_ = hub::NotificationAuthorization::notDetermined;
    bool statusLoaded_ = false;
    OutcomeToggle* toggle_;
    QWidget* deniedRow_;
    TextLabel* denied_;
    std::vector<ThresholdStepper*> steppers_;
};

}  // namespace heltor
