#pragma once
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "Heltor/Views/Design/Theme.h"

namespace heltor::testing {

// A Sound or Bluetooth view placed as the main window places it: in a vertical scroll area,
// padded 20 on every side, so screenshots and accessible trees show the tab as users see it. It
// paints with the light palette, which the application sets when the desktop states no preference.
inline QWidget* hostedLikeTheWindow(QWidget* view, const QString& name) {
    auto* area = new QScrollArea;
    area->setPalette(Theme::palette(Appearance::light));
    area->setAccessibleName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* padded = new QWidget;
    auto* pad = new QVBoxLayout(padded);
    pad->setContentsMargins(20, 20, 20, 20);
    pad->addWidget(view);
    area->setWidget(padded);
    return area;
}

}  // namespace heltor::testing
