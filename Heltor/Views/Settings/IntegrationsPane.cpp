/*
 * Lists command lines with a copy button each and reports a copy through the button's own caption.
 * The constructor makes one widget row per presented command and keeps it in rows_; after that
 * only the captions change. copy() records the copied id, and refresh() presents the commands
 * again with it, matching them to the widgets by position. This needs rows() to give the same
 * commands in the same order at each call.
 */
#include "Heltor/Views/Settings/IntegrationsPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Shared/TextSanitizer.h"

namespace heltor {

IntegrationsPane::IntegrationsPane(const std::string& launcher, QWidget* parent) : FormPage(parent), launcher_(launcher) {
    FormSection* mcp = addSection(written("MCP server for assistants"));
    FormSection* cli = addSection(written("Command line"));
    for (const CommandRow& r : rows()) {
        // Any id other than "mcp" lands in the command-line section.
        FormSection* section = r.id == "mcp" ? mcp : cli;
        auto* row = new QWidget(section->box());
        auto* layout = rowLayout(row);
        // Shown with control characters made visible; copied exactly.
        auto* command = makeSelectableText(QString::fromStdString(sanitizeForDisplay(r.command)), 2, row);
        auto* button = makeButton(QString::fromStdString(r.buttonText), true, row);
        button->setAccessibleDescription(command->text());
        layout->addWidget(command, 1, Qt::AlignVCenter);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        section->box()->addRow(row);
        // The slot needs its own copy of the id, because r refers into a temporary vector that is
        // gone after the loop.
        const std::string id = r.id;
        connect(button, &QPushButton::clicked, this, [this, id] { copy(id); });
        rows_.push_back({r.id, command, button});
    }
    mcp->setFooter(written("Add this command to Claude, Codex or another MCP client. The server runs only while the "
                           "client uses it, has no network listener, and every tool is read-only: system metrics, apps, "
                           "projects, agents, containers and ports."));
    cli->setFooter(written("Also: projects, agents, containers, history --period day|week|month|year, and stop <port>, "
                           "which asks for typed confirmation. Add --json or --csv for machine-readable output."));
    addStretch();
    refresh();
}

// Gives nullptr for an unknown id, so callers have to check.
QPushButton* IntegrationsPane::copyButton(const std::string& id) const {
    for (const Row& r : rows_) {
        if (r.id == id) return r.button;
    }
    return nullptr;
}

QLabel* IntegrationsPane::commandLabel(const std::string& id) const {
    for (const Row& r : rows_) {
        if (r.id == id) return r.command;
    }
    return nullptr;
}

// The clipboard gets the raw command, not the label's display form. Since copied_ holds a single
// id, copying a second command takes the mark off the first; an unknown id changes neither.
void IntegrationsPane::copy(const std::string& id) {
    for (const CommandRow& r : rows()) {
        if (r.id != id) continue;
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(r.command));
        copied_ = id;
    }
    QPushButton* button = copyButton(id);
    // The name has to be read before refresh() changes it. On a second copy of the same row it is
    // "Copied" before and after, so no change of name would be announced and the result is told
    // explicitly.
    const QString before = button ? button->accessibleName() : QString();
    refresh();
    // The button's new name, "Copied", is the result; a bridge that passes a changed name has said
    // it already.
    if (button && (button->accessibleName() == before || needsRetelling())) tellResult(button, button->accessibleName());
}

void IntegrationsPane::refresh() {
    const auto presented = rows();
    for (std::size_t i = 0; i < rows_.size() && i < presented.size(); ++i) {
        const QString text = QString::fromStdString(presented[i].buttonText);
        rows_[i].button->setText(text);
        updateAccessibleName(rows_[i].button, text);
    }
}

}  // namespace heltor
