#pragma once
#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

// What the platform's bridge to assistive technology passes on, for the Qt that runs, and the few
// ways of sending through it that the design system builds its telling on (Accessibility.h). The
// AT-SPI bridge's behaviour changes between Qt releases; only here is it known which one runs.
namespace heltor {

struct AssistiveBridge {
    // Whether this Qt's bridge was tried with a screen reader: what follows is known, not guessed.
    bool checked = false;
    // Whether a changed name or description reaches a screen reader as text. Qt 6.4's bridge sends
    // the element's path where the text belongs, so a reader says nothing of it: a change the user's
    // key makes is told by handing the control over anew instead (retellFocused).
    bool passesChangedText = false;
    // Whether it passes the expanded state's changes (Qt 6.4's drops them).
    bool passesExpandedState = false;
    // Whether this build can send announcements (Qt 6.8 and later).
    bool announces = false;
};

// The bridge of the Qt that runs (qVersion()), decided once.
const AssistiveBridge& runningBridge();
// The bridge of a Qt release, by its version text ("6.4.2"): for the tests, and for runningBridge.
AssistiveBridge bridgeFor(const QString& qtVersion);

// At start: when the running Qt's bridge was never tried with a screen reader, says so in the
// log, once, naming the version; what a reader hears may then differ from what is told here.
void noteUntriedBridge();
// The same for a Qt release, at every call; whether it logged.
bool logIfUntried(const QString& qtVersion);

// Whether the running bridge hands an event of this kind to a screen reader in words it speaks:
// a focus, a checked or enabled state change, a value change, a notification shown, an
// announcement; a name or description change only where the bridge passes their text.
bool passesAsText(QAccessible::Event type, QAccessible::Role role, QAccessible::State changed);

// Runs `change` with nothing it sends told: Qt tells every set of a name or a description, and
// what a text field does as the focus comes in, wanted or not.
void untold(const std::function<void()>& change);

}  // namespace heltor
