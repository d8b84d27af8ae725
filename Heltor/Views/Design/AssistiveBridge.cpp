#include "Heltor/Views/Design/AssistiveBridge.h"

#include <QVersionNumber>
#include <QtGlobal>

#include "Shared/HeltorLog.h"

namespace heltor {

AssistiveBridge bridgeFor(const QString& qtVersion) {
    const QVersionNumber version = QVersionNumber::fromString(qtVersion);
    AssistiveBridge bridge;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    bridge.announces = true;
#endif
    if (version.majorVersion() == 6 && version.minorVersion() == 4) {
        // Tried with Orca 43: a name or description change is sent as the element's path, and the
        // expanded state is dropped.
        bridge.checked = true;
        return bridge;
    }
    // Not tried here. Later bridges send the text of a changed name or description (6.8 does),
    // so a control handed over anew as well would be read twice.
    bridge.passesChangedText = version >= QVersionNumber(6, 8);
    bridge.passesExpandedState = bridge.passesChangedText;
    return bridge;
}

bool logIfUntried(const QString& qtVersion) {
    if (bridgeFor(qtVersion).checked) return false;
    HeltorLog::app().info(
        "accessibility: the screen-reader bridge of Qt %{public}s was not tried with a screen reader; what one hears "
        "may differ",
        qtVersion.toStdString());
    return true;
}

void noteUntriedBridge() {
    static const bool logged = logIfUntried(QString::fromLatin1(qVersion()));
    (void)logged;
}

const AssistiveBridge& runningBridge() {
    static const AssistiveBridge bridge = bridgeFor(QString::fromLatin1(qVersion()));
    return bridge;
}

bool passesAsText(QAccessible::Event type, QAccessible::Role role, QAccessible::State changed) {
    const AssistiveBridge& bridge = runningBridge();
    switch (type) {
        case QAccessible::Focus:
        case QAccessible::ValueChanged:
            return true;
        case QAccessible::StateChanged:
            return changed.checked || changed.disabled || (changed.expanded && bridge.passesExpandedState);
        case QAccessible::ObjectShow:
            // A reader speaks a notification as it shows.
            return role == QAccessible::Notification;
        case QAccessible::NameChanged:
        case QAccessible::DescriptionChanged:
            return bridge.passesChangedText;
        default:
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
            return type == QAccessible::Announcement;
#else
            return false;
#endif
    }
}

void untold(const std::function<void()>& change) {
    // Its handler takes the events in place of the platform's bridge for the while.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    change();
    QAccessible::installUpdateHandler(previous);
}

}  // namespace heltor
