#pragma once
#include <QPoint>
#include <QRasterWindow>
#include <QTimer>

#include <functional>
#include <optional>

#include "HeltorWidgets/Components/WidgetStyle.h"
#include "HeltorWidgets/Views/WidgetView.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"

namespace heltor {

// One widget on the desktop: a frameless window kept below other windows and out of the
// taskbar, translucent over the desktop where a compositor runs, moved by dragging it. It paints
// its content afresh at every paint; assistive technology sees it, among the application's
// windows, as a window named by its kind whose children are its main figures as text, each named
// by its label and its value ("Used, 120.5 GB").
class WidgetWindow : public QRasterWindow {
    Q_OBJECT
public:
    // `now` gives the moment the uptime is counted to at each paint.
    WidgetWindow(WidgetKind kind, WidgetFamily family, WidgetStyle style, std::function<Date()> now);

    WidgetKind kind() const { return kind_; }
    WidgetFamily family() const { return family_; }
    const WidgetStyle& style() const { return style_; }

    void setContent(WidgetContent content);
    const std::optional<WidgetContent>& content() const { return content_; }
    WidgetFigures figures() const;

    // Asks the window manager to leave the window out of the taskbar; after create(), before show().
    void requestSkipTaskbar();

    // Its element, which the application's root lists: Qt's plain window offers none.
    QAccessibleInterface* accessibleRoot() const override;

signals:
    // The user dragged the window to a new place (reported once it has come to rest).
    void placeChosen(QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void positionChanged();

    WidgetKind kind_;
    WidgetFamily family_;
    WidgetStyle style_;
    std::function<Date()> now_;
    std::optional<WidgetContent> content_;
    bool dragged_ = false;                // pressed since the last reported place
    std::optional<QPoint> manualGrab_;     // where the pointer holds the window, when Qt moves it itself
    QTimer settle_;
    WidgetPaintCache paintCache_;
};

}  // namespace heltor
