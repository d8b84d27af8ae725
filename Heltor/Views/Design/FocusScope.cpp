#include "Heltor/Views/Design/FocusScope.h"

#include "Heltor/Views/Design/FocusOrder.h"

namespace heltor {

FocusScope::FocusScope(QWidget* parent) : QWidget(parent) { markAsFocusScope(this); }

bool FocusScope::focusNextPrevChild(bool next) {
    QWidget* focus = window()->focusWidget();
    // A control that can no longer have the focus; Tab from one that can goes on as always.
    if (focus && isAncestorOf(focus) && (!focus->isEnabled() || !focus->isVisibleTo(window()))) {
        if (QWidget* nearest = nearestNamedStop(focus, this)) {
            nearest->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

}  // namespace heltor
