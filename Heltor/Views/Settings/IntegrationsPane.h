#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QLabel;
class QPushButton;

namespace heltor {

// The command lines other programs start this Vexlor with: the MCP server and three command-line
// examples, each selectable and copied as plain text with one click.
class IntegrationsPane final : public FormPage {
    Q_OBJECT
public:
    // `launcher`: the path of the Vexlor launcher (not the application executable).
    explicit IntegrationsPane(const std::string& launcher, QWidget* parent = nullptr);

    std::vector<CommandRow> rows() const { return presentCommands(launcher_, copied_); }
    QPushButton* copyButton(const std::string& id) const;
    QLabel* commandLabel(const std::string& id) const;

    // Puts the row's command on the clipboard; that row then reads "Copied".
    void copy(const std::string& id);

private:
    void refresh();

    struct Row {
        std::string id;
        QLabel* command;
        QPushButton* button;
    };
    std::string launcher_;
    std::optional<std::string> copied_;
    std::vector<Row> rows_;
};

}  // namespace heltor
