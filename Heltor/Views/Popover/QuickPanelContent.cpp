/*
 * Builds the quick panel's content as a newly allocated QuickPanelView over the given context.
 */
#include "Heltor/Views/Popover/QuickPanelContent.h"

#include "Heltor/Views/Popover/QuickPanelView.h"

namespace heltor {

QWidget* makeQuickPanelContent(const ScreenContext& context) { return new QuickPanelView(context); }

}  // namespace heltor
