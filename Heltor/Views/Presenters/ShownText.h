#pragma once
#include <QString>

#include <string_view>

namespace heltor {

// UTF-8 as Qt text: our own texts, and outside text already cleaned for display.
QString qtext(std::string_view utf8);
// A written text of ours as this platform shows it (the platform-words table).
QString written(const char* text);
// What stands for a figure that is missing or no number.
inline const QString kDash = QStringLiteral("\u2014");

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
