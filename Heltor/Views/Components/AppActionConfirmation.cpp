/*
 * Asks the user to confirm an app action, runs it if confirmed and shows the text that comes back.
 * Setting a pending action opens a window-modal question; its finished handler clears the pending
 * state and, for the destructive button, passes the action to perform(), whose result goes to a
 * second box. At most one question and one result box are current, tracked by dialog_ and alert_,
 * and handlers compare against these so that a replaced box is ignored. Nothing here blocks: both
 * boxes are opened and answered through signals.
 */
#include "Heltor/Views/Components/AppActionConfirmation.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <variant>

#include "Heltor/Platform/Background.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/HeltorLog.h"

namespace heltor {

namespace {
// Caps the heading's minimum width, in pixels; longer headings wrap.
constexpr int kReadableHeadingWidth = 400;
}  // namespace

// Call it after the box's text is set, and again after each change, because the heading holds a
// copy of the text. It finds Qt's own labels by their internal object names; where one is not
// found, that part is skipped and the box keeps Qt's look.
void showAsHeading(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (label && grid) {
        // Qt's label breaks no word, and cut off what passed its width: a long name pushed the PID
        // out of "Stop <name> (PID …)?". A label of ours takes its place; it wraps, within a word
        // where it must, and the box takes the height its lines need.
        auto* heading = box.findChild<TextLabel*>(QStringLiteral("MessageHeading"), Qt::FindDirectChildrenOnly);
        // Made only on the first call for a box; a later call finds it by name and just renews the
        // text.
        if (!heading) {
            heading = new TextLabel(QString(), &box);
            heading->setObjectName(QStringLiteral("MessageHeading"));
            heading->setFont(systemFont(13, FontWeight::semibold));
            heading->setMaximumLines(0);
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
            grid->addWidget(heading, row, column, rowSpan, columnSpan);
            // Hidden, not deleted: the message box still owns this label and keeps its text in it,
            // which box.text() reads below.
            label->hide();
        }
        // The text goes in before measuring, since the size hint depends on it. A heading 180 wide
        // gets a minimum of 180, one of 900 gets 400 and wraps.
        heading->setText(box.text());
        // A heading up to a readable width stays on one line.
        heading->setMinimumWidth(std::min(heading->sizeHint().width(), kReadableHeadingWidth));
    }
    if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        message->setMinimumWidth(300);
    }
}

// Gives each view one confirmation, found among its direct children and owned by it. `actions` is
// used only when the object is created; a later call with other actions returns the existing one
// unchanged.
AppActionConfirmation* AppActionConfirmation::of(QWidget* view, const AppActions& actions) {
    if (auto* existing = view->findChild<AppActionConfirmation*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new AppActionConfirmation(view, actions);
}

AppActionConfirmation::AppActionConfirmation(QWidget* view, const AppActions& actions)
    : QObject(view), view_(view), actions_(actions) {
    setObjectName(QStringLiteral("AppActionConfirmation"));
}

// std::visit needs an overload for every kind, so a new kind of action does not compile until it
// has a label here.
QString AppActionConfirmation::confirmLabel(const AppAction& action) {
    struct Label {
        QString operator()(const AppAction::Quit&) const { return QStringLiteral("Quit"); }
        QString operator()(const AppAction::ForceQuit&) const { return QStringLiteral("Force Quit"); }
        QString operator()(const AppAction::StopProcess&) const { return QStringLiteral("Stop"); }
        QString operator()(const AppAction::StopServer&) const { return QStringLiteral("Stop"); }
        QString operator()(const AppAction::ForceStop&) const { return QStringLiteral("Force Stop"); }
    };
    return std::visit(Label{}, action.kind);
}

// Replaces the current question, or withdraws it when given none. Going from none to none emits
// nothing; any other call emits once, after the new dialog is open.
void AppActionConfirmation::setPendingAction(std::optional<AppAction> action) {
    if (dialog_) {
        // The question on screen is withdrawn without its action.
        QMessageBox* old = dialog_;
        // Cleared and disconnected before hiding, so nothing the old box emits while closing can
        // reach the handler below and clear the new question. Deletion is deferred because this
        // call may come from within one of the box's own signals.
        dialog_ = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    const bool changed = pending_.has_value() || action.has_value();
    pending_ = std::move(action);
    if (pending_) {
        auto* box = new QMessageBox(view_);
        box->setObjectName(QStringLiteral("AppActionDialog"));
        box->setIcon(QMessageBox::Warning);
        const QString title = qtext(pending_->title());
        box->setWindowTitle(PlainText::shown(title));
        PlainText::setMessage(*box, title, qtext(actions_.message(*pending_)));
        showAsHeading(*box);
        QPushButton* confirm = box->addButton(PlainText::withoutMnemonics(confirmLabel(*pending_)),
                                              QMessageBox::DestructiveRole);
        confirm->setObjectName(QStringLiteral("ConfirmButton"));
        // Drawn as dangerous: its label in the critical colour.
        QPalette danger = confirm->palette();
        danger.setColor(QPalette::ButtonText, Theme::critical());
        confirm->setPalette(danger);
        QPushButton* cancel = box->addButton(QMessageBox::Cancel);
        cancel->setObjectName(QStringLiteral("CancelButton"));
        // Return and Escape both lead to Cancel, so the action takes a deliberate choice of the
        // other button.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->setWindowModality(Qt::WindowModal);
        dialog_ = box;
        connect(box, &QDialog::finished, this, [this, box] {
            if (box != dialog_) return;
            // However it closes, nothing is pending afterwards; only the destructive button acts,
            // and on the action the dialog showed.
            const bool confirmed = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
            // Moved into a local first, because a slot of pendingActionChanged may set another
            // action before perform() runs. The reset is needed as well: a moved-from optional
            // still counts as holding a value.
            std::optional<AppAction> shown = std::move(pending_);
            pending_.reset();
            dialog_ = nullptr;
            box->deleteLater();
            emit pendingActionChanged();
            if (confirmed && shown) perform(*shown);
        });
        box->open();
    }
    if (changed) emit pendingActionChanged();
}

// The result arrives through a callback. The id is taken beforehand because `action` refers to a
// local of the finished handler, which may be gone when the callback runs.
void AppActionConfirmation::perform(const AppAction& action) {
    auto show = Background::whileAlive(this, [this](const QString& text) { showResult(text); });
    actions_.perform(action, [show, id = action.id()](std::string text) mutable {
        // Logged whether or not anyone is left to see it.
        HeltorLog::processes().info("App action %{public}s: %{public}s", id, text);
        show(qtext(text));
    });
}

// Shows a result at once, or puts it into the box already open, so results do not stack up.
// resultChanged is emitted for each result and again when the box closes and result_ is emptied.
void AppActionConfirmation::showResult(const QString& text) {
    result_ = text;
    if (alert_) {
        // A later result replaces the one on screen.
        PlainText::setMessage(*alert_, QStringLiteral("Result"), text);
        // Repeated because the replacement heading does not follow the box's text by itself.
        showAsHeading(*alert_);
    } else {
        auto* box = new QMessageBox(view_);
        box->setObjectName(QStringLiteral("AppActionResult"));
        box->setIcon(QMessageBox::Information);
        box->setWindowTitle(QStringLiteral("Result"));
        PlainText::setMessage(*box, QStringLiteral("Result"), text);
        showAsHeading(*box);
        QPushButton* ok = box->addButton(QMessageBox::Ok);
        box->setEscapeButton(ok);
        box->setDefaultButton(ok);
        box->setWindowModality(Qt::WindowModal);
        alert_ = box;
        connect(box, &QDialog::finished, this, [this, box] {
            if (box != alert_) return;
            // State is cleared before the signal, so a slot sees no result and a new one raised
            // from there opens a fresh box.
            alert_ = nullptr;
            result_.reset();
            box->deleteLater();
            emit resultChanged();
        });
        box->open();
    }
    emit resultChanged();
}

}  // namespace heltor
