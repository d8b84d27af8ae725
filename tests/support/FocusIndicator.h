#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Heltor/Views/Design/Theme.h"

// Whether a widget shows where the keyboard focus is: its window's pixels in and around it with
// the focus on it and with no widget focused, and how far the indicator stands from its ground.
// Needs only the widget, shown in an active window (see KeyPresses.h's `activate`).
namespace heltor::testing {

// How the focus arrives: as Tab gives it, or as a click does.
enum class FocusBy { keyboard, click };

struct FocusPicture {
    // The compared area, in the window's coordinates: the widget's shown part and a margin.
    QRect area;
    // The area with the focus on the widget and with no widget focused, made opaque.
    QImage focused;
    QImage unfocused;
    // Whether the widget held the focus when the first picture was taken.
    bool tookFocus = false;
    // Pixels that differ between the two, and the rectangle holding them.
    int changed = 0;
    QRect changedArea;
    // The indicator's colour (the one most changed pixels take with focus) and how many pixels
    // take it: the solid part of a ring, without its smoothed edges.
    QColor ink;
    int solid = 0;
    // The indicator's contrast against its ground: the ratio between its colour and what its
    // solid pixels show without focus, reached by nine in ten of them (a ring may cross a line of
    // its own colour, a slider's filled track); 1 when nothing changed.
    double contrast = 1;
    // The share of the indicator's solid pixels that touch, across an edge, a pixel of about its
    // colour that the focus left as it was: there the ring runs into its ground (a white ring on
    // the edge of a selected row, beside a white table) and reads as the ground.
    double merged = 0;

    // A line of the indicator's colour around at least half the changed area's edge: a ring, not
    // a speck or a recoloured edge.
    bool isLine() const { return changed > 0 && solid >= changedArea.width() + changedArea.height(); }
};

namespace focus_detail {

// The image laid over an opaque ground, so translucent windows compare by what a person sees.
inline QImage opaque(const QImage& image, const QColor& ground) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(ground);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    return flat;
}

inline void scrollIntoView(QWidget* widget) {
    for (QWidget* w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (area->widget() && area->widget()->isAncestorOf(widget)) area->ensureWidgetVisible(widget, 8, 8);
        }
    }
}

inline QImage grabArea(QWidget* window, const QRect& area) {
    QCoreApplication::processEvents();
    return window->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A press on the widget and a release outside it, delivered to its window as the windowing
// system's are: Qt gives the focus as a click does, and a button is not clicked.
inline void pressWithoutClicking(QWidget* widget) {
    QWindow* handle = widget->window()->windowHandle();
    const QPointF at = widget->mapTo(widget->window(), QRectF(widget->rect()).center());
    const QPointF outside(-50, -50);
    QMouseEvent press(QEvent::MouseButtonPress, at, handle->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, handle->mapToGlobal(outside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

}  // namespace focus_detail

// Gives `widget` the focus `by` keyboard (Qt::TabFocusReason, marked in its window as a Tab
// marks it) or by a click after the keyboard was used, grabs its window around it, takes the
// focus off every widget, grabs again and compares. `margin` is the room around the widget where
// an indicator may lie. The focus goes back where it was, so a walk through the Tab chain can
// read each stop and go on.
inline FocusPicture readFocusPicture(QWidget* widget, FocusBy by = FocusBy::keyboard, int margin = 4) {
    FocusPicture out;
    QWidget* window = widget->window();
    const QPointer<QWidget> before = QApplication::focusWidget();
    const bool marked = window->testAttribute(Qt::WA_KeyboardFocusChange);
    const auto restore = qScopeGuard([&] {
        if (before) before->setFocus(Qt::OtherFocusReason);
        window->setAttribute(Qt::WA_KeyboardFocusChange, marked);
    });
    focus_detail::scrollIntoView(widget);
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    QCoreApplication::processEvents();
    const QRect shown = widget->visibleRegion().boundingRect();
    if (shown.isEmpty()) return out;
    out.area = QRect(widget->mapTo(window, shown.topLeft()), shown.size())
                   .adjusted(-margin, -margin, margin, margin)
                   .intersected(window->rect());
    const QColor ground = Theme::window(window);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    if (by == FocusBy::keyboard) {
        widget->setFocus(Qt::TabFocusReason);
    } else {
        focus_detail::pressWithoutClicking(widget);
    }
    out.tookFocus = widget->hasFocus() || (widget->focusProxy() && widget->focusProxy()->hasFocus());
    out.focused = focus_detail::opaque(focus_detail::grabArea(window, out.area), ground);
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    out.unfocused = focus_detail::opaque(focus_detail::grabArea(window, out.area), ground);

    QHash<QRgb, int> inks;
    for (int y = 0; y < out.focused.height(); ++y) {
        for (int x = 0; x < out.focused.width(); ++x) {
            const QRgb a = out.focused.pixel(x, y);
            if (a == out.unfocused.pixel(x, y)) continue;
            ++out.changed;
            ++inks[a];
            out.changedArea |= QRect(x, y, 1, 1);
        }
    }
    for (auto it = inks.cbegin(); it != inks.cend(); ++it) {
        if (it.value() > out.solid) {
            out.solid = it.value();
            out.ink = QColor(it.key());
        }
    }
    if (out.changed == 0) return out;
    std::vector<double> ratios;
    for (int y = 0; y < out.focused.height(); ++y) {
        for (int x = 0; x < out.focused.width(); ++x) {
            if (out.focused.pixel(x, y) != out.ink.rgb() || out.unfocused.pixel(x, y) == out.ink.rgb()) continue;
            ratios.push_back(contrastRatio(out.ink, QColor(out.unfocused.pixel(x, y))));
        }
    }
    int touching = 0;
    for (int y = 0; y < out.focused.height(); ++y) {
        for (int x = 0; x < out.focused.width(); ++x) {
            if (out.focused.pixel(x, y) != out.ink.rgb() || out.unfocused.pixel(x, y) == out.ink.rgb()) continue;
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n = QPoint(x, y) + step;
                if (!out.focused.rect().contains(n) || out.focused.pixel(n) != out.unfocused.pixel(n)) continue;
                if (contrastRatio(out.ink, QColor(out.focused.pixel(n))) < 1.5) {
                    ++touching;
                    break;
                }
            }
        }
    }
    out.merged = ratios.empty() ? 0 : static_cast<double>(touching) / static_cast<double>(ratios.size());
    const auto tenth = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 10);
    std::nth_element(ratios.begin(), tenth, ratios.end());
    out.contrast = *tenth;
    return out;
}

// The controls under `root` that take focus by Tab: shown, enabled, with room on the screen. A
// scroll area holding a screen or a pane is a container, not a control, and is left out.
inline std::vector<QWidget*> focusableControls(QWidget* root) {
    std::vector<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root->window()) || !w->isEnabled() || w->width() <= 0 || w->height() <= 0) continue;
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy()) continue;
        if (qobject_cast<QScrollArea*>(w)) continue;
        controls.push_back(w);
    }
    return controls;
}

// A short description of a widget for messages: its class and accessible name.
inline std::string describeWidget(const QWidget* w) {
    std::string out = w->metaObject()->className();
    if (const QString name = w->accessibleName(); !name.isEmpty()) out += " \"" + name.toStdString() + "\"";
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        out += " \"" + b->text().toStdString() + "\"";
    return out;
}

// Focused crops side by side with their names, on the window colour of an appearance, each
// drawn twice its size: a sheet to look at.
inline QImage focusSheet(const std::vector<std::pair<QString, QImage>>& crops, const QPalette& palette) {
    constexpr int gap = 12;
    const QFontMetrics metrics(QApplication::font());
    int labelWidth = 0;
    for (const auto& [name, crop] : crops) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(name) + 2 * gap);
    int width = 0, height = gap;
    for (const auto& [name, crop] : crops) {
        width = std::max(width, labelWidth + 2 * crop.width() + 2 * gap);
        height += 2 * crop.height() + gap;
    }
    QImage sheet(QSize(std::max(width, 1), height), QImage::Format_RGB32);
    sheet.fill(palette.color(QPalette::Window));
    QPainter p(&sheet);
    p.setPen(palette.color(QPalette::WindowText));
    int y = gap;
    for (const auto& [name, crop] : crops) {
        p.drawText(QRect(gap, y, labelWidth - gap, 2 * crop.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.drawImage(QRect(labelWidth, y, 2 * crop.width(), 2 * crop.height()), crop);
        y += 2 * crop.height() + gap;
    }
    return sheet;
}

// How much of a ring may touch its own colour: its smoothed corners, a line it crosses.
inline constexpr double kMostMerged = 0.1;

// Whether the keyboard focus shows on `widget`: given by Tab, it changes pixels in or around
// the widget, in a line of one colour standing 3:1 from its ground and not running into it.
inline ::testing::AssertionResult showsKeyboardFocus(QWidget* widget) {
    const FocusPicture picture = readFocusPicture(widget);
    if (!picture.tookFocus) return ::testing::AssertionFailure() << describeWidget(widget) << " took no focus";
    if (picture.changed == 0) {
        return ::testing::AssertionFailure() << describeWidget(widget) << ": the same pixels with and without focus";
    }
    if (!picture.isLine() || picture.contrast < 3.0 || picture.merged > kMostMerged) {
        return ::testing::AssertionFailure() << describeWidget(widget) << ": " << picture.solid << " pixels of "
                                             << picture.ink.name().toStdString() << ", " << picture.contrast << ":1, "
                                             << picture.merged * 100 << " % touching its own colour";
    }
    return ::testing::AssertionSuccess() << describeWidget(widget) << ": " << picture.contrast << ":1";
}

}  // namespace heltor::testing
