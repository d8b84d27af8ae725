#pragma once
#include <string>
#include <string_view>

#include <QString>

namespace heltor {

// Vexlor's texts are written once, as they stand for every platform. A few of their words name
// the Mac, its operating system, its tools or its hardware; on Linux those would be false or send
// the user somewhere that isn't there. platformText shows a written text with those words put the
// way this platform says them (the table in PlatformTexts.cpp); every other word stays as written.
//
// Pass only written texts, or the written pieces of a text built from parts: never outside text
// (an app's name, a path, a question), whose words are not ours to change.
//
//   title = platformText("macOS reports a ") + state + " thermal state";
//   label->setText(platformText(QStringLiteral("Show in Finder")));
//
// The rules, in order:
// 1. A text that is exactly one of the whole-text entries is shown as that entry says ("Mac" as
//    the model name → "Computer", "macOS" as the system's processes → "System").
// 2. Otherwise each phrase of the table found as whole words is replaced, the longest phrase that
//    fits winning ("macOS system processes" before "macOS"). A phrase that begins with an
//    ordinary word keeps the text's capital ("This Mac" → "This computer", "this Mac" → "this
//    computer"); one that begins with a name takes a capital where it begins a sentence
//    ("macOS may…" → "The system may…", "hidden by macOS" → "hidden by the system").
std::string platformText(std::string_view written);
std::string platformText(const char* written);
QString platformText(const QString& written);

// Named entries, for code that needs a text by its role rather than by its written words.
// The model name when the machine names none (written "Mac"): "Computer".
const std::string& platformModelFallback();
// The group of the system's processes, and a row label naming the operating system (written
// "macOS"): "System". The system's own name and version is SystemInfoMetrics::osVersion,
// os-release's PRETTY_NAME ("Debian GNU/Linux 12 (bookworm)").
const std::string& platformSystemName();

}  // namespace heltor
