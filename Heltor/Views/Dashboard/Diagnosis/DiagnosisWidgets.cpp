/*
 * Makes the layouts, small buttons and message boxes that the diagnosis regions share. Both
 * dialogs open without blocking: the call returns at once, and the user's answer comes later
 * through the finished signal. They delete themselves on closing, so a caller that keeps the
 * pointer needs a QPointer.
 */
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisWidgets.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

// The widget must not have a layout yet, as Qt does not replace an existing one. Margins are set
// to zero because a new layout otherwise takes the style's own.
QVBoxLayout* stackIn(QWidget* widget, int spacing) {
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFont(systemFont(11));
    // Maximum lets the button shrink but not grow beyond its size hint, so a wide row does not
    // stretch it.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    setSmallButtonText(button, text);
    return button;
}

// Text and accessible name change together here; setting the text alone would leave the old name
// to be read out.
void setSmallButtonText(QPushButton* button, const QString& text) {
    PlainText::setText(button, text);
    button->setAccessibleName(text);
}

QMessageBox* askBeforeDestroying(QWidget* owner, const QString& title, const QString& message,
                                 const QString& destructiveLabel, std::function<void()> confirmed) {
    auto* box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("DestructiveQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    PlainText::setMessage(*box, title, message);
    showAsHeading(*box);
    QPushButton* destroy = box->addButton(PlainText::withoutMnemonics(destructiveLabel), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("ConfirmButton"));
    // A copy of the button's palette with one colour changed, so its other colours stay those of
    // the style.
    QPalette danger = destroy->palette();
    danger.setColor(QPalette::ButtonText, Theme::critical());
    destroy->setPalette(danger);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Return pressed by habit cancels instead of destroying.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With owner as the context, the connection ends when owner is destroyed. Escape and Cancel
    // also finish the box, hence the comparison with the clicked button; an empty function is
    // skipped.
    QObject::connect(box, &QDialog::finished, owner,
                     [box, destroy, confirmed = std::move(confirmed)] {
                         if (box->clickedButton() == destroy && confirmed) confirmed();
                     });
    box->open();
    return box;
}

QMessageBox* showOutcome(QWidget* owner, const QString& title, const QString& message) {
    auto* box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("Outcome"));
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(title);
    PlainText::setMessage(*box, title, message);
    showAsHeading(*box);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace heltor
