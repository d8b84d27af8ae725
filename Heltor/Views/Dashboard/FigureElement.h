#pragma once
#include <QWidget>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A few labels that show one named figure ("Used" over "412 GB"), read by assistive technology
// as one element whose name is the caption with the figure after it ("Used, 412 GB"): a screen
// reader's review and a braille display read names, so the figure is in the text they read. The
// caller lays out the labels inside.
class FigureElement final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit FigureElement(const QString& caption = {}, QWidget* parent = nullptr);
    void setFigure(const QString& figure);
    void setFigure(const QString& caption, const QString& figure);
    const QString& caption() const { return caption_; }
    const QString& figure() const { return figure_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool hidesAccessibleParts() const override { return true; }

private:
    QString caption_;
    QString figure_;
};

}  // namespace heltor
