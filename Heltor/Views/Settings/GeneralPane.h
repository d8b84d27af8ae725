#pragma once
#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QCheckBox;

namespace heltor {

class Settings;
class LoginItemController;

// Login item, window and taskbar behaviour, appearance and the reading intervals. Every control
// writes through the settings' setters (the login item through its controller).
class GeneralPane final : public FormPage {
    Q_OBJECT
public:
    GeneralPane(Settings& settings, LoginItem loginItem, QWidget* parent = nullptr);

    GeneralView view() const;
    LoginItemController& loginItem() const { return *login_; }

protected:
    // The login item's status is read again each time the pane is shown: the user may have
    // changed it in the desktop's settings meanwhile.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    // Once the user's change of the login item is done: a failure's reason, as shown, is said.
    void loginChangeDone();

    Settings& settings_;
    LoginItemController* login_;
    OutcomeToggle* openAtLogin_;
    bool loginAsked_ = false;
    QWidget* approvalRow_;
    TextLabel* approval_;
    QWidget* errorRow_;
    TextLabel* error_;
    QCheckBox* openWindow_;
    QCheckBox* showInDock_;
    SegmentedPicker* appearance_;
    SegmentedPicker* interval_;
    SegmentedPicker* batteryInterval_;
};

}  // namespace heltor
