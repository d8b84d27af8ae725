/*
 * Gives both scroll bars of an area one shared style sheet, built once on the first call and
 * reused for every later area.
 */
#include "Heltor/Views/Design/ScrollBars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace heltor {

void useSlimScrollBars(QAbstractScrollArea* area) {
    // A grey with some opacity reads on both appearances, so nothing has to be restyled when the
    // appearance changes.
    static const QString sheet = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 1px 2px 0; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0 2px 1px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 110); border-radius: 3px;"
        " min-height: 28px; margin: 0 2px; }"
        "QScrollBar::handle:horizontal { background: rgba(128, 128, 128, 110); border-radius: 3px;"
        " min-width: 28px; margin: 2px 0; }"
        "QScrollBar::handle:hover { background: rgba(128, 128, 128, 170); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    // The sheet goes on the two bars and not on the area, so the area's own style sheet and its
    // contents keep their look. A bar the area is given later starts without it.
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
}

}  // namespace heltor
