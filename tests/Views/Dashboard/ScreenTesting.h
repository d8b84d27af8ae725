/*
 * Small helpers for screen tests that find elements in an accessible tree and buttons in a message
 * box.
 */
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QWidget>

#include <string>
#include <vector>

#include "Heltor/Views/Design/Theme.h"
#include "Views/Dashboard/AccessibleTree.h"
#include "Views/Screenshots.h"

namespace heltor::testing {

// Everything below an element.
inline std::vector<AccessibleNode> descendants(const AccessibleNode& node) {
    // Starts from the children, so the node itself is not in the result.
    std::vector<AccessibleNode> below;
    for (int i = 0; i < node.iface->childCount(); ++i) collectAccessible(node.iface->child(i), below);
    return below;
}

// The button of a message box that has this role.
inline QAbstractButton* buttonWithRole(QMessageBox* box, QMessageBox::ButtonRole role) {
    // Returns the first match, or null when the box has no button of that role.
    for (QAbstractButton* b : box->buttons()) {
        if (box->buttonRole(b) == role) return b;
    }
    return nullptr;
}

}  // namespace heltor::testing
