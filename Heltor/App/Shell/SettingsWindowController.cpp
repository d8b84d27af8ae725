#include "Heltor/App/Shell/SettingsWindowController.h"

#include <QEvent>
#include <QVBoxLayout>

namespace heltor {

SettingsWindowController::SettingsWindowController(ContentFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {}

SettingsWindowController::~SettingsWindowController() {
    if (!window_) return;
    // Destroying a shown window hides it: not a close to react to.
    window_->removeEventFilter(this);
    delete window_;
}

void SettingsWindowController::open() {
    if (!window_) {
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setObjectName(QStringLiteral("VexlorSettingsWindow"));
        window_->setWindowTitle(QStringLiteral("Settings"));
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        window_->resize(kSide, kSide);
        window_->installEventFilter(this);
    }
    if (!content_) {
        content_ = factory_ ? factory_() : nullptr;
        if (!content_) content_ = new QWidget;
        window_->layout()->addWidget(content_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Closing hides the window, and its content goes until the next opening (later: the close
    // may come from inside the content). Minimising hides it too, but spontaneously: that keeps it.
    if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous() && content_) {
        window_->layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace heltor
