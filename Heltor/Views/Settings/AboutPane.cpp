/*
 * Builds the About page once, in the constructor, from the view that presentAbout makes of the
 * version, the build number and copied_. Afterwards only the copy button changes: a click puts the
 * log command on the clipboard, sets copied_ and takes the button's new text from a fresh view.
 */
#include "Heltor/Views/Settings/AboutPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Views/Design/Panels.h"

namespace heltor {

AboutPane::AboutPane(std::optional<std::string> shortVersion, std::optional<std::string> buildNumber, QWidget* parent)
    : FormPage(parent), shortVersion_(std::move(shortVersion)), buildNumber_(std::move(buildNumber)) {
    // Taken while copied_ is still false, so the button starts with the text for a command not yet
    // copied.
    const AboutView v = view();

    FormSection* product = addSection();
    auto* identity = new QWidget;
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new VexlorMark(40, identity), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeText(QStringLiteral("Vexlor"), 13, Hierarchy::primary, FontWeight::semibold));
    texts->addWidget(makeText(QString::fromStdString(v.versionText), 11, Hierarchy::secondary));
    texts->addWidget(makeText(written(v.creditText.c_str()), 11, Hierarchy::secondary));
    row->addLayout(texts, 1);
    product->addRow(identity);

    FormSection* updates = addSection(written("Updates"));
    updates->addRow(new UnavailableNote(written("No public update feed is configured for this build.")));
    updates->addRow(makeCaption(written("Vexlor will show update information here when a public release channel is available.")));

    FormSection* troubleshooting = addSection(written("Troubleshooting"));
    command_ = makeSelectableText(QString::fromStdString(v.logCommand), 0);
    troubleshooting->addRow(command_);
    copy_ = makeButton(QString::fromStdString(v.copyButtonText), false);
    // Reads the label's text, so command_ has to be made before this. It tells a screen reader on
    // the button which command a click would copy.
    copy_->setAccessibleDescription(command_->text());
    troubleshooting->addWidgetsRow({copy_});

    FormSection* license = addSection(written("License"));
    license->addRow(makeCaption(written(v.attributionText.c_str())));
    addStretch();

    connect(copy_, &QPushButton::clicked, this, &AboutPane::copyLogCommand);
}

void AboutPane::copyLogCommand() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(view().logCommand));
    // Has to be set before view() is called again below, as the button's text depends on it.
    // Nothing in this class sets it back, so the new text stays for the life of the pane.
    copied_ = true;
    const QString text = QString::fromStdString(view().copyButtonText);
    copy_->setText(text);
    // Compared before the name is updated, since afterwards the two would match. On a second click
    // the text is the same as before, so renamed is false and the result is told outright.
    const bool renamed = copy_->accessibleName() != text;
    updateAccessibleName(copy_, text);
    // "Copied" is the result; a bridge that passes a changed name has said it already.
    if (!renamed || needsRetelling()) tellResult(copy_, text);
}

}  // namespace heltor
