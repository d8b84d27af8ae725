#pragma once
#include <QImage>
#include <QRectF>

#include <variant>

#include "HeltorWidgets/Components/WidgetStyle.h"
#include "HeltorWidgets/Providers/WidgetEntries.h"
#include "HeltorWidgets/Views/WidgetFigure.h"
#include "HeltorWidgets/Views/WidgetLayout.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"

class QPainter;

namespace heltor {

// What a widget shows: the battery and storage widgets' entry, or the system-info widget's.
using WidgetContent = std::variant<HeltorEntry, SystemInfoEntry>;

// A widget as a whole: its shape and background (the gradient with its kind's accent colour)
// and its kind's layout for the family, built afresh from the content at every paint; `now` is
// the moment the uptime is counted to. Content of the other provider draws the background only.
// A window passes the cache it keeps, so its repaints copy the parts that did not change.
void paintWidget(QPainter& painter, const QRectF& bounds, WidgetKind kind, WidgetFamily family,
                 const WidgetContent& content, const WidgetStyle& style, Date now, WidgetPaintCache* cache = nullptr);

// The accent colour of the widget's background glow.
QColor widgetAccent(WidgetKind kind, const WidgetContent& content);

// The widget's main figures as text.
WidgetFigures widgetFigures(WidgetKind kind, const WidgetContent& content, Date now);

// The widget painted alone at its family's size × `scale`, transparent outside its shape.
QImage renderWidget(WidgetKind kind, WidgetFamily family, const WidgetContent& content, const WidgetStyle& style,
                    Date now, double scale = 1);

}  // namespace heltor
