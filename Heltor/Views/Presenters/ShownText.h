#pragma once
#include <QString>
#include <QStringList>

#include <string_view>

#include "Shared/Percent.h"

namespace heltor {

// UTF-8 as Qt text: our own texts, and outside text already cleaned for display.
QString qtext(std::string_view utf8);
// A written text of ours as this platform shows it (the platform-words table).
QString written(const char* text);
// What stands for a figure that is missing or no number.
inline const QString kDash = QStringLiteral("\u2014");

// The parts a screen reader reads as one text ("Memory, 652.4 MB in use of 23.54 GB, App 1.2 GB"):
// joined by a comma, but after a part that ends its sentence by a space alone, so one full stop
// stands between them ("…for 27 minutes. Ongoing"); an empty part is left out.
QString spokenParts(const QStringList& parts);
// A caption and its figure as one text, the figure after its caption ("Used, 79.24 GB"); the
// caption alone while there is no figure.
QString spokenFigure(const QString& caption, const QString& figure);
// A fraction's whole percent in words, as a screen reader says it beside a figure printed by the
// same rule ("23 percent" beside "23%"); the dash when there is no percent to say.
QString percentInWords(double fraction, Percent::Rule rule = Percent::Rule::cut);

// Data is always plain text on screen: whatever a program, a file or a user named (apps,
// processes, paths, containers, servers) is never taken for markup or a keyboard mnemonic, and
// its control and bidirectional control characters show as U+FFFD so a name cannot rearrange its
// line. TextLabel does all this by itself; presenters and PlainText.h's setters do it through these.
namespace PlainText {

// The text as it is shown: control characters and bidirectional embedding, override and isolate
// controls replaced by U+FFFD. An isolate as `isolated` makes it (U+2068, then U+2069 with no
// other bidirectional control between) stays: it cannot move anything outside it.
QString shown(const QString& text);
QString shown(std::string_view utf8);
// Outside text for inside a sentence on screen: cleaned of every bidirectional control, then
// wrapped in U+2068 … U+2069, so a right-to-left name reads right and cannot move the words or
// the figures beside it. Never for the clipboard, logs or files.
QString isolated(const QString& text);
QString isolated(std::string_view utf8);
// A message of ours over several lines: each line shown as above, the line feeds between them
// kept. Outside text inside it is cleaned (`shown`, `isolated`) before it is joined, so a line
// feed of its own is still replaced.
QString shownLines(const QString& text);

// A tooltip that Qt shows as exactly this text: escaped and marked as rich text, so Qt cannot
// take markup inside it for its own (Qt guesses rich text from the text itself).
QString toolTip(const QString& text);
// Button and action text with every "&" doubled, so none of it becomes a mnemonic.
QString withoutMnemonics(const QString& text);

}  // namespace PlainText
}  // namespace heltor
