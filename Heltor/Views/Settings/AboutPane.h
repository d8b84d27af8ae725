#pragma once
#include <optional>
#include <string>

#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QLabel;
class QPushButton;

namespace heltor {

// The product's mark, name and version, the (absent) update channel, the command that collects
// the recent log, and the libraries this build uses.
class AboutPane final : public FormPage {
    Q_OBJECT
public:
    AboutPane(std::optional<std::string> shortVersion, std::optional<std::string> buildNumber, QWidget* parent = nullptr);

    AboutView view() const { return presentAbout(shortVersion_, buildNumber_, copied_); }
    QPushButton* copyButton() const { return copy_; }
    QLabel* logCommandLabel() const { return command_; }
    void copyLogCommand();

private:
    std::optional<std::string> shortVersion_;
    std::optional<std::string> buildNumber_;
    bool copied_ = false;
    QLabel* command_;
    QPushButton* copy_;
};

}  // namespace heltor
