#include "Heltor/Views/Dashboard/FigureElement.h"

#include "Heltor/Views/Design/PlainText.h"

namespace heltor {

FigureElement::FigureElement(const QString& caption, QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setFigure(caption, {});
}

void FigureElement::setFigure(const QString& figure) { setFigure(caption_, figure); }

void FigureElement::setFigure(const QString& caption, const QString& figure) {
    caption_ = caption;
    figure_ = figure;
    // Told only as the name of an element in the tree, which no screen reader speaks unasked: a
    // reader that holds the name learns it changed.
    updateAccessibleName(this, spokenFigure(caption, figure));
}

}  // namespace heltor
