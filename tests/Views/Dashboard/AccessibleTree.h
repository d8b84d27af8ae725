#pragma once
#include <QAccessible>
#include <QString>
#include <QWidget>

#include <vector>

namespace heltor::testing {

// One element of the accessible tree as a screen reader finds it.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    QString value;
    QAccessible::State state;
    QObject* object;
    QAccessibleInterface* iface;
};

// The shown elements under `root`, depth first, as assistive technology walks them.
inline void collectAccessible(QAccessibleInterface* node, std::vector<AccessibleNode>& out) {
    if (!node || node->state().invisible) return;
    out.push_back({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Value), node->state(),
                   node->object(), node});
    for (int i = 0; i < node->childCount(); ++i) collectAccessible(node->child(i), out);
}

inline std::vector<AccessibleNode> accessibleTree(QWidget* root) {
    std::vector<AccessibleNode> out;
    collectAccessible(QAccessible::queryAccessibleInterface(root), out);
    return out;
}

inline std::vector<AccessibleNode> withRole(const std::vector<AccessibleNode>& nodes, QAccessible::Role role) {
    std::vector<AccessibleNode> out;
    for (const auto& n : nodes) {
        if (n.role == role) out.push_back(n);
    }
    return out;
}

}  // namespace heltor::testing
