#include "Heltor/Views/Design/RowPool.h"

namespace heltor {

RowList::RowList(const QString& name, QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    if (!name.isEmpty()) setAccessibleName(name);
}

}  // namespace heltor
