#pragma once
#include <QString>

#include <vector>

namespace heltor {

// One of a widget's main figures as text, for assistive technology: "Used" and "120.5 GB".
struct WidgetFigure {
    QString label;
    QString value;
    bool operator==(const WidgetFigure&) const = default;
};

using WidgetFigures = std::vector<WidgetFigure>;

}  // namespace heltor
