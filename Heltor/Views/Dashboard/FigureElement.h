#pragma once
#include <QWidget>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A few labels that show one named figure ("Used" over "412 GB"), read by assistive technology
// as one element: the name, then the figure as its value. The caller lays out the labels inside.
class FigureElement final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit FigureElement(const QString& name, QWidget* parent = nullptr);
    void setValueText(const QString& value);

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleValueText() const override { return value_; }
    bool hidesAccessibleParts() const override { return true; }

private:
    QString value_;
};

}  // namespace heltor
