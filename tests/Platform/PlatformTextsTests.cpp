/*
 * Checks the rewording of texts written for a Mac into the ones shown on this platform.
 * platformText() is run over a table of written and shown pairs, once with plain characters and
 * once with a QString, and both forms must agree. The table covers whole texts with a meaning of
 * their own, phrases replaced inside longer sentences, and texts that must come through unchanged.
 * Two named fallbacks are checked separately.
 */
#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "Heltor/Platform/PlatformTexts.h"

namespace heltor {
namespace {

// A new rule in the rewording can change texts that older rules already handle, so the table mixes
// both kinds: rows that must change and near misses that must not.
TEST(PlatformTexts, WrittenTextsAsShown) {
    // Both pointers refer to string literals, which live for the whole program, so nothing is
    // copied or freed.
    struct Case {
        const char* written;
        const char* shown;
    };
    // Context decides the result. "Mac" alone gives "Computer", "this Mac" inside a sentence gives
    // "this computer", and "Mac output volume" loses the word altogether. Case counts as well:
    // "Apple silicon" gives "Native" but "Apple Silicon" gives "Processor". Longer phrases have to
    // win over the words in them: if "macOS" were replaced first in "free per macOS", the phrase
    // would no longer be found. After a full stop, as in "Apps may pause. macOS may be limiting
    // it.", the replacement starts with a capital.
    const Case cases[] = {
        // Whole texts mean something else than the same words inside a sentence.
        {"Mac", "Computer"},
        {"macOS", "System"},
        {"This Mac", "This Computer"},
        {"Apple silicon", "Native"},
        {"Intel (Rosetta)", "x86_64 (emulated)"},
        {"Rosetta 2", "x86_64 (emulated)"},
        {"Apple Silicon", "Processor"},
        {"This Mac\u2019s Baseline", "This Computer\u2019s Baseline"},
        {"Approve Vexlor in System Settings \u2192 General \u2192 Login Items.",
         "Vexlor is turned off in your desktop's startup applications. Turn it on there, or turn this off and on again."},
        {"Notifications are turned off for Vexlor in System Settings.",
         "Notifications are off for Vexlor: no notification service is running in this session."},
        // The machine: the text's own capital is kept, a value stays in small letters.
        {"this Mac", "this computer"},
        {"On-device answers are not available on this Mac.", "On-device answers are not available on this computer."},
        {"This Mac does not support Bluetooth Low Energy.", "This computer does not support Bluetooth Low Energy."},
        {"The Mac has been busy for ", "The computer has been busy for "},
        {"CPU is above this Mac\u2019s usual range", "CPU is above this computer\u2019s usual range"},
        {"Vexlor, a Mac activity monitor.", "Vexlor, a computer activity monitor."},
        {"Mac output volume", "Output volume"},
        // The operating system: a name takes a capital only where a sentence begins.
        {"macOS reports a ", "The system reports a "},
        {"Apps may pause. macOS may be limiting it.", "Apps may pause. The system may be limiting it."},
        // The whole phrase before its "macOS": the figure is the kernel's available memory.
        {"free per macOS", "available, as the kernel reports it"},
        {"38% \u00B7 62% free per macOS", "38% \u00B7 62% available, as the kernel reports it"},
        {" (macOS system processes)", " (system processes)"},
        {"Do not stop macOS system processes.", "Do not stop system processes."},
        // Tools, hardware, engines and gestures.
        {"as Activity Monitor reports it.", "as the system monitor reports it."},
        {"Show in Finder", "Show in Files"},
        {"Turn it on in System Settings.", "Turn it on in your desktop's settings."},
        {"Show in Dock", "Show in taskbar"},
        {"Editor runs through Rosetta", "Editor runs through an emulator"},
        {"Intel code translated for Apple silicon", "x86_64 code translated for this processor"},
        {"A native Apple silicon version, if one exists, avoids translation overhead.",
         "A native version, if one exists, avoids translation overhead."},
        {"Install Docker Desktop, OrbStack, or Podman to see local containers here.",
         "Install Docker or Podman to see local containers here."},
        {"  containers             Docker, OrbStack and Podman containers\n",
         "  containers             Docker and Podman containers\n"},
        {"Vexlor Quick Panel \u00B7 Option-click to toggle the full dashboard",
         "Vexlor Quick Panel \u00B7 Middle-click to toggle the full dashboard"},
        {"On-device answers need macOS 26 or later with Apple Intelligence.",
         "On-device answers need a language-model server on this computer."},
        {"Answers come from Apple\u2019s on-device model using Vexlor\u2019s readings. Nothing leaves this Mac.",
         "Answers come from a language-model server on this computer using Vexlor\u2019s readings. Nothing leaves "
         "this computer."},
        {"Measures Xcode DerivedData and package-manager caches.", "Measures the caches of pip, npm, Yarn, pnpm and Cargo."},
        // Only whole words: other words that begin alike, and the rest of a text, stay as written.
        {"the Machine, a MacBook, Docker, Finders", "the Machine, a MacBook, Docker, Finders"},
        {"Mac apps in the menu bar", "Mac apps in the menu bar"},
        {"somacOS xthis Mac", "somacOS xthis Mac"},
        {"", ""},
    };
    // The written text is printed with a failure, since a table row has no name of its own.
    for (const auto& c : cases) {
        EXPECT_EQ(platformText(c.written), c.shown) << c.written;
        // Several rows hold curly apostrophes, arrows or middle dots, which take more than one
        // byte in UTF-8. Decoding both sides with fromUtf8 keeps them whole, so this compares
        // characters where the line above compares bytes.
        EXPECT_EQ(platformText(QString::fromUtf8(c.written)), QString::fromUtf8(c.shown)) << c.written;
    }
}

// These two values are asked for by function rather than by rewording a text. They must stay equal
// to what the table gives for "Mac" and "macOS", or the same thing would be shown under two names.
TEST(PlatformTexts, NamedEntries) {
    EXPECT_EQ(platformModelFallback(), "Computer");
    EXPECT_EQ(platformSystemName(), "System");
}

}  // namespace
}  // namespace heltor
