#include "Heltor/Views/Popover/QuickPanelContent.h"

namespace heltor {

QWidget* makeQuickPanelContent(const ScreenContext&) {
    // Until the panel's sections are built: an empty panel, the glass alone.
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("QuickPanelStandIn"));
    return empty;
}

}  // namespace heltor
