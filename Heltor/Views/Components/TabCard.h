#pragma once
#include <QString>
#include <QWidget>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A quiet tile for the Sound and Bluetooth tabs: a rounded rectangle filled with the foreground
// at a low opacity (white on dark, black on light), so it lifts from the window in both
// appearances. Give it a layout of its own. As a list row it reads as one item named by its
// accessible name, its parts hidden.
class TabCard : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    TabCard(double radius, double opacity, QAccessible::Role role = QAccessible::Grouping, QWidget* parent = nullptr);
    double radius() const { return radius_; }
    double opacity() const { return opacity_; }

    QAccessible::Role accessibleRole() const override { return role_; }
    bool hidesAccessibleParts() const override { return role_ == QAccessible::ListItem; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    double opacity_;
    QAccessible::Role role_;
};

}  // namespace heltor
