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
//
// While a screen reader runs it is reachable by the keyboard (setReachable): a window of its own
// in the taskbar and the window switcher (Alt+Tab), still below other windows, that takes the
// focus, ringed while it has it. Its figures then take the focus in turn: the one last on (the
// first at the start) as the window comes to the front, the next and the previous with the arrow
// keys, Tab and Shift+Tab (round), the first and last with Home and End; a screen reader reads each
// as it comes. Otherwise it never takes the focus: a click only moves it.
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

    // Asks the window manager to leave the window out of the taskbar, or to list it while it is
    // reachable; after create(), before show().
    void requestTaskbarState();

    // Reachable by the keyboard, or a desktop widget that takes no focus (see above); a shown
    // window changes in place.
    void setReachable(bool reachable);
    bool isReachable() const { return reachable_; }
    // The figure that has the focus while the window has it.
    int focusedFigure() const { return focusedFigure_; }
    // What the window shows, as painted (with its ring while it has the focus).
    QImage picture();

    // Its element, which the application's root lists: Qt's plain window offers none.
    QAccessibleInterface* accessibleRoot() const override;

signals:
    // The user dragged the window to a new place (reported once it has come to rest).
    void placeChosen(QPoint position);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void positionChanged();
    void paint(QPainter& painter);
    Qt::WindowFlags windowFlags() const;
    // Tells assistive technology the focus is on the figure.
    void tellFocusedFigure();

    WidgetKind kind_;
    WidgetFamily family_;
    WidgetStyle style_;
    std::function<Date()> now_;
    std::optional<WidgetContent> content_;
    bool reachable_ = false;
    int focusedFigure_ = 0;
    bool dragged_ = false;                // pressed since the last reported place
    std::optional<QPoint> manualGrab_;     // where the pointer holds the window, when Qt moves it itself
    QTimer settle_;
    WidgetPaintCache paintCache_;
};

}  // namespace heltor
