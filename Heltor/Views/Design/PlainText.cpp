#include "Heltor/Views/Design/PlainText.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMessageBox>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor::PlainText {

void setText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(shown(text));
}

void setText(QAbstractButton* button, const QString& text) { button->setText(withoutMnemonics(text)); }

void setText(QAction* action, const QString& text) { action->setText(withoutMnemonics(text)); }

void setToolTip(QWidget* widget, const QString& text) {
    // Without a description of its own, Qt hands a screen reader the tooltip as the description:
    // it gets the plain words, not the markup that keeps the tooltip plain on screen. One given
    // here follows the tooltip; one the widget set itself, before or since, is kept.
    static const char* const kFromToolTip = "heltorDescriptionFromToolTip";
    const QString own = widget->accessibleDescription();
    if (own.isEmpty() || own == widget->property(kFromToolTip).toString()) {
        const QString description = shown(text);
        updateAccessibleDescription(widget, description);
        widget->setProperty(kFromToolTip, description);
    }
    widget->setToolTip(toolTip(text));
}

void setToolTip(QAction* action, const QString& text) { action->setToolTip(toolTip(text)); }

void setMessage(QMessageBox& box, const QString& text, const QString& informativeText) {
    box.setTextFormat(Qt::PlainText);
    box.setText(shown(text));
    box.setInformativeText(shownLines(informativeText));
    // Qt gives the informative text a label of its own that guesses the format from the text.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

}  // namespace heltor::PlainText
