#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "Heltor/Views/Presenters/AppActions.h"

#include <QMessageBox>
class QWidget;

namespace heltor {

// A message box's text shown as its visible title, in a heading's weight, over a message of a
// readable width: the look of every question and alert the screens raise. The heading wraps, so
// a long name never hides what follows it. Called again after the text changes.
void showAsHeading(QMessageBox& box);

// Quitting an app or stopping a process is never done on the first click: a view that offers it
// sets its pending action here, a window-modal dialog asks with the action's title and message,
// and only its destructive button carries the action out (AppActions::perform). What happened is
// shown in a "Result" alert and also logged, so a refusal nobody saw is not lost. Each view has
// its own; its dialogs belong to the view and go with it. Main thread.
class AppActionConfirmation final : public QObject {
    Q_OBJECT
public:
    // The view's confirmation, made on the first call and kept as the view's child; it carries
    // actions out through `actions`.
    static AppActionConfirmation* of(QWidget* view, const AppActions& actions);

    // Asks about `action`, replacing a question still open (which is then not carried out); none
    // closes the dialog.
    void setPendingAction(std::optional<AppAction> action);
    const std::optional<AppAction>& pendingAction() const { return pending_; }
    // The text of the last action carried out, while its alert is up.
    const std::optional<QString>& result() const { return result_; }

    // The question, while one is open; the result alert, while it is up.
    QMessageBox* dialog() const { return dialog_; }
    QMessageBox* resultAlert() const { return alert_; }

    // The destructive button's label: "Quit", "Force Quit", "Stop" or "Force Stop".
    static QString confirmLabel(const AppAction& action);

signals:
    void pendingActionChanged();
    void resultChanged();

private:
    AppActionConfirmation(QWidget* view, const AppActions& actions);
    void perform(const AppAction& action);
    void showResult(const QString& text);

    QWidget* view_;
    AppActions actions_;
    std::optional<AppAction> pending_;
    std::optional<QString> result_;
    QPointer<QMessageBox> dialog_;
    QPointer<QMessageBox> alert_;
};

}  // namespace heltor
