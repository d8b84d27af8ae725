#pragma once
#include <QColor>
#include <QString>

#include <optional>
#include <string>

#include "Shared/Formatters.h"
#include "Shared/Percent.h"

namespace heltor {

// A number and its unit, as the formatters give them.
struct ValueText {
    QString number;
    QString unit;
    bool operator==(const ValueText&) const = default;
};

// One statistic tile: an icon and title, a large value with its unit, a caption and, when it
// has one, a short meter. A tile with an action opens the app inspector on `inspects` when
// clicked; while that is none it is no button.
struct TileContent {
    QString title;
    std::string symbol;
    QColor tint;
    QString value;
    std::optional<QString> unit;
    QString caption;
    std::optional<double> meter;
    // The rule the meter's level is said by: the value's, where the value is that level's percent.
    Percent::Rule meterRule = Percent::Rule::cut;
    bool hasAction = false;
    std::optional<std::string> inspects;
    bool operator==(const TileContent&) const = default;
};

// A tile with its figure and caption; a tile that acts sets `hasAction` and `inspects` itself.
TileContent makeTile(const char* title, const char* symbol, const QColor& tint, QString value,
                     std::optional<QString> unit, QString caption, std::optional<double> meter = std::nullopt);
// The same with a value and unit; an empty unit is none.
TileContent makeTile(const char* title, const char* symbol, const QColor& tint, const ValueText& value, QString caption,
                     std::optional<double> meter = std::nullopt);
// The same with a number and unit as the formatters write them; the unit is there even when empty.
TileContent makeTile(const char* title, const char* symbol, const QColor& tint, const NumberAndUnit& value,
                     QString caption);

}  // namespace heltor
