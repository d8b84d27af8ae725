#pragma once
#include <QString>

#include "Heltor/Views/Presenters/ShownText.h"

class QAbstractButton;
class QAction;
class QLabel;
class QMessageBox;
class QWidget;

namespace heltor {

// Screen code that hands outside text to a Qt widget does it through these; the rules of what is
// shown live in ShownText.h.
namespace PlainText {

void setText(QLabel* label, const QString& text);  // and the label's format becomes plain text
void setText(QAbstractButton* button, const QString& text);
void setText(QAction* action, const QString& text);
void setToolTip(QWidget* widget, const QString& text);
void setToolTip(QAction* action, const QString& text);
// A message box's text and informative text, both plain (its title always is); the informative
// text keeps its line feeds (`shownLines`).
void setMessage(QMessageBox& box, const QString& text, const QString& informativeText = {});

}  // namespace PlainText
}  // namespace heltor
