#pragma once
#include <QFont>
#include <QString>

#include <functional>

#include "Heltor/Views/Design/TextLabel.h"

class QMessageBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small pieces the Diagnosis tab's regions share.
namespace heltor {

// A vertical stack filling `widget` edge to edge, `spacing` points between its items.
QVBoxLayout* stackIn(QWidget* widget, int spacing);

// A small bordered button, named for assistive technology by its text.
QPushButton* smallButton(const QString& text, QWidget* parent);
void setSmallButtonText(QPushButton* button, const QString& text);

// Asks before something that can't be undone: a window-modal dialog over `owner` whose visible
// title is `title`, with an optional message, one destructive button and Cancel (the default,
// and Escape). `confirmed` runs only when the destructive button closed it, and only while
// `owner` lives. Returns the dialog, already open.
QMessageBox* askBeforeDestroying(QWidget* owner, const QString& title, const QString& message,
                                 const QString& destructiveLabel, std::function<void()> confirmed);
// Says what an action came to in a window-modal dialog over `owner` with OK (the default, and
// Escape), read as it opens. Returns the dialog, already open.
QMessageBox* showOutcome(QWidget* owner, const QString& title, const QString& message);

}  // namespace heltor
