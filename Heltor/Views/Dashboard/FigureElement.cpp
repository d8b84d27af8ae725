#include "Heltor/Views/Dashboard/FigureElement.h"

namespace heltor {

FigureElement::FigureElement(const QString& name, QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    updateAccessibleName(this, name);
}

void FigureElement::setValueText(const QString& value) {
    if (value == value_) return;
    value_ = value;
    announceValueChange(this);
}

}  // namespace heltor
