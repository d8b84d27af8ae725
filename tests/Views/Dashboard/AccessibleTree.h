#pragma once
#include <QAccessible>
#include <QWidget>

#include <vector>

#include "support/AccessibleTree.h"

namespace heltor::testing {

// The screens' tests walk from a widget rather than from the application's root. There is one
// `AccessibleNode` for every test: two records of that name in one executable break the build's
// inline copies of their vectors.

// Appends the shown elements under `node`, itself included, depth first.
inline void collectAccessible(QAccessibleInterface* node, std::vector<AccessibleNode>& out) {
    std::vector<AccessibleNode> below = accessibleTree(node);
    out.insert(out.end(), below.begin(), below.end());
}

inline std::vector<AccessibleNode> accessibleTree(QWidget* root) {
    return accessibleTree(QAccessible::queryAccessibleInterface(root));
}

inline std::vector<AccessibleNode> withRole(const std::vector<AccessibleNode>& nodes, QAccessible::Role role) {
    std::vector<AccessibleNode> out;
    for (const auto& n : nodes) {
        if (n.role == role) out.push_back(n);
    }
    return out;
}

}  // namespace heltor::testing
