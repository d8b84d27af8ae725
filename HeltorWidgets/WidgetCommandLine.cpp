/*
 * Turns the program's arguments into a command that shows widgets, paints one to a file or asks
 * for help, and builds the usage text. The first argument picks the mode and the rest fill the
 * list to show or the render request, in the order given. The first mistake ends the parsing, and
 * its message is returned in place of the command. No file is opened here, so file names are taken
 * as given.
 */
#include "HeltorWidgets/WidgetCommandLine.h"
#include "Heltor/Platform/PlatformTexts.h"

#include <QDateTime>
#include <QString>

#include <cmath>

namespace heltor {

namespace {

// "storage:medium" is split at index 7 into the kind before the colon and the family after it.
// Without a colon, find gives npos, so substr(0, npos) is the whole text and the family is small.
std::optional<WidgetChoice> parseChoice(const std::string& text) {
    const auto colon = text.find(':');
    const auto kind = widgetKindNamed(std::string_view(text).substr(0, colon));
    if (!kind) return std::nullopt;
    if (colon == std::string::npos) return WidgetChoice{*kind, WidgetFamily::small};
    const auto family = widgetFamilyNamed(std::string_view(text).substr(colon + 1));
    if (!family) return std::nullopt;
    return WidgetChoice{*kind, *family};
}

}  // namespace

std::optional<Date> parseISO8601(const std::string& text) {
    // Qt also takes a date alone; a moment needs its time.
    if (text.find('T') == std::string::npos) return std::nullopt;
    // A text without a zone is read as local time. The division below turns milliseconds into
    // seconds and keeps the fraction: 1500 ms becomes 1.5.
    const QDateTime moment = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!moment.isValid()) return std::nullopt;
    return Date::fromUnix(static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0);
}

std::variant<WidgetCommand, std::string> parseWidgetCommand(const std::vector<std::string>& args) {
    WidgetCommand command;
    // A new command's mode is help, so no arguments and an explicit request for help both return
    // it unchanged.
    if (args.empty()) return command;
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") return command;

    if (first == "--show") {
        command.mode = WidgetCommand::Mode::show;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const auto choice = parseChoice(args[i]);
            if (!choice) return "unknown widget \"" + args[i] + "\": give battery, storage or system, then :small or :medium";
            // Order and duplicates are kept: the same widget given twice means two windows.
            command.show.push_back(*choice);
        }
        if (command.show.empty()) return std::string("--show needs at least one widget, e.g. storage:medium");
        return command;
    }

    if (first == "--render") {
        command.mode = WidgetCommand::Mode::render;
        RenderRequest& r = command.render;
        if (args.size() < 2) return std::string("--render needs a widget: battery, storage or system");
        const auto kind = widgetKindNamed(args[1]);
        if (!kind) return "unknown widget \"" + args[1] + "\": give battery, storage or system";
        r.kind = *kind;
        for (std::size_t i = 2; i < args.size(); ++i) {
            const std::string& option = args[i];
            // Each option takes a value, so this check must come before the read below, which
            // would otherwise run past the end.
            if (i + 1 >= args.size()) return option + " needs a value";
            // Steps over the value, so that the loop's own step lands on the next option. An
            // option given twice keeps its last value.
            const std::string& value = args[++i];
            if (option == "--family") {
                const auto family = widgetFamilyNamed(value);
                if (!family) return "unknown family \"" + value + "\": give small or medium";
                r.family = *family;
            } else if (option == "--out") {
                r.out = value;
            } else if (option == "--entry") {
                r.entryFile = value;
            } else if (option == "--now") {
                r.now = parseISO8601(value);
                if (!r.now) return "--now needs an ISO 8601 date and time, e.g. 2026-12-14T13:56:14Z, not \"" + value + "\"";
            } else if (option == "--appearance") {
                if (value == "light") r.appearance = WidgetAppearance::light;
                else if (value == "dark") r.appearance = WidgetAppearance::dark;
                else return "unknown appearance \"" + value + "\": give light or dark";
            } else {
                return "unknown option " + option;
            }
        }
        // Checked only after the loop, since --out may stand anywhere among the options and has no
        // default.
        if (r.out.empty()) return std::string("--render needs --out FILE.png");
        return command;
    }
    return "unknown command " + first;
}

std::string widgetUsage() {
    std::string text =
        "Usage:\n"
        "  HeltorWidgets --show WIDGET[:small|:medium]...\n"
        "      Shows each widget on the desktop, below other windows. Drag a widget to move it;\n"
        "      its place is kept.\n"
        "  HeltorWidgets --render WIDGET [--family small|medium] --out FILE.png\n"
        "                [--entry FILE.json] [--now ISO-8601] [--appearance light|dark]\n"
        "      Paints one widget to a PNG file, without a display. --entry shows that entry: a\n"
        "      reading as Vexlor shares it (battery, storage), or {\"bootDate\": seconds since\n"
        "      2001-01-01 UTC, \"osVersion\": text, \"modelName\": text} (system).\n"
        "\nWidgets:\n";
    // Names are padded to ten columns: one of 7 characters gets 3 spaces. An argument must not be
    // longer than ten, as the subtraction is unsigned.
    for (const auto& d : widgetBundle()) {
        text += "  " + std::string(d.argument) + std::string(10 - d.argument.size(), ' ') + std::string(d.displayName) +
                ": " + platformText(d.description) + "\n";
    }
    return text;
}

}  // namespace heltor
