#include "Heltor/Views/Components/ToolbarSearchField.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

ToolbarSearchField::ToolbarSearchField(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView("magnifyingglass", 11, Hierarchy::secondary, this), 0, Qt::AlignVCenter);

    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setFont(systemFont(12));
    // The placeholder's words name the field too: a screen reader says them when the text hides them.
    const QString label = QCoreApplication::translate("Vexlor", "Filter apps");
    edit_->setPlaceholderText(label);
    edit_->setAccessibleName(label);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(palette);
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);

    clear_ = new SymbolButton("xmark.circle.fill", 11, Hierarchy::secondary, this);
    clear_->setAccessibleName(QCoreApplication::translate("Vexlor", "Clear search"));
    clear_->setAccessibleDescription(QCoreApplication::translate("Vexlor", "Removes the current process filter."));
    clear_->setToolTip(QCoreApplication::translate("Vexlor", "Clear filter"));
    clear_->setVisible(false);
    row->addWidget(clear_, 0, Qt::AlignVCenter);

    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { edit(text); });
    connect(clear_, &SymbolButton::clicked, this, [this] { edit(QString()); });
    // Hidden: nothing is drawn for it, but Ctrl+F works anywhere in the window.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] { edit_->setFocus(Qt::ShortcutFocusReason); });

    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ToolbarSearchField::text() const { return edit_->text(); }

void ToolbarSearchField::setText(const QString& text) {
    if (text == edit_->text()) return;
    edit_->setText(text);
    clear_->setVisible(!text.isEmpty());
}

void ToolbarSearchField::edit(const QString& text) {
    if (text != edit_->text()) edit_->setText(text);
    clear_->setVisible(!text.isEmpty());
    emit textEdited(text);
}

bool ToolbarSearchField::isFocused() const { return edit_->hasFocus(); }

QColor ToolbarSearchField::borderColor() const {
    return isFocused() ? withOpacity(Theme::accent(this), 0.6) : Theme::border(this);
}

void ToolbarSearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, Theme::toolbarFill(this));
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    p.setPen(QPen(borderColor(), 1));
    p.drawPath(outline);
    // The keyboard adds the ring inside the border, on the fill: the field has no room around it.
    if (showsFocusRing(edit_)) {
        const QRectF ring = r.adjusted(3, 3, -3, -3);
        paintFocusRing(p, ring, ring.height() / 2, this);
    }
}

bool ToolbarSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut: update(); break;
            case QEvent::ShortcutOverride:
                // Escape belongs to the field while it has focus, before any window shortcut
                // (the inspector's close).
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                    event->accept();
                    return true;
                }
                break;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                    if (!edit_->text().isEmpty()) edit(QString());
                    // The focus goes to the window itself, and a screen reader is told so: Qt's
                    // clearFocus would announce the field once more as it leaves it.
                    window()->setFocus(Qt::OtherFocusReason);
                    return true;
                }
                break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace heltor
