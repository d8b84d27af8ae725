#pragma once
#include <functional>
#include <string>

#include "Heltor/Views/Presenters/DesktopOpener.h"
#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QCheckBox;
class QMessageBox;
class QPushButton;

namespace heltor {

class AppState;

// What the pane reads and does beyond AppState.
struct PrivacyServices {
    std::string publicIPURL;  // the address the public-IP lookup asks
    std::string dataFolder;   // the application-support folder, absolute
    std::string homeFolder;   // shown as "~"
    // Shows the folder in the file manager and tells `done` how it went.
    std::function<void(const std::string& path, std::function<void(DesktopOpenResult)> done)> showInFileManager;
};

// What Vexlor keeps and reads, the public-IP switch, and erasing the stored history.
class PrivacyPane final : public FormPage {
    Q_OBJECT
public:
    PrivacyPane(AppState& state, PrivacyServices services, QWidget* parent = nullptr);

    PrivacyView view() const;
    QCheckBox* publicIPToggle() const { return publicIP_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* eraseButton() const { return erase_; }
    // Why the data folder could not be shown, under the buttons; none after a show that worked.
    TextLabel* showFailureLabel() const { return showFailure_; }
    // The confirmation while it is on screen.
    QMessageBox* confirmation() const { return confirm_; }

    // Asks for confirmation; the erase runs once the user confirms.
    void askToErase();

private:
    void refresh();
    void erase();
    void showFolder();

    AppState& state_;
    PrivacyServices services_;
    LocalHistoryErase lastErase_;
    QCheckBox* publicIP_;
    TextLabel* history_;
    TextLabel* insights_;
    TextLabel* location_;
    TextLabel* notifications_;
    QPushButton* show_;
    QPushButton* erase_;
    QWidget* failureRow_;
    TextLabel* failure_;
    QWidget* showFailureRow_;
    TextLabel* showFailure_;
    QMessageBox* confirm_ = nullptr;
};

}  // namespace heltor
