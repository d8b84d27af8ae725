#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QWidget>

#include <stdexcept>
#include <string>
#include <vector>

#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Presenters/TileContent.h"
#include "Views/Dashboard/AccessibleTree.h"
#include "Views/Screenshots.h"

namespace heltor::testing {

// Everything below an element.
inline std::vector<AccessibleNode> descendants(const AccessibleNode& node) {
    std::vector<AccessibleNode> below;
    for (int i = 0; i < node.iface->childCount(); ++i) collectAccessible(node.iface->child(i), below);
    return below;
}

// The button of a message box that has this role.
inline QAbstractButton* buttonWithRole(QMessageBox* box, QMessageBox::ButtonRole role) {
    for (QAbstractButton* b : box->buttons()) {
        if (box->buttonRole(b) == role) return b;
    }
    return nullptr;
}

// The tile of a metric tab's content (any of the six screens' records) with this title.
template <class Content>
const TileContent& tileNamed(const Content& content, const QString& title) {
    for (const TileContent& tile : content.tiles) {
        if (tile.title == title) return tile;
    }
    throw std::runtime_error(title.toStdString());
}

}  // namespace heltor::testing
