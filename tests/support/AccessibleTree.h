#pragma once
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <vector>

namespace heltor::testing {

// The accessible tree as a screen reader gets it over AT-SPI: from the application's own root
// (its children are the application's windows as Qt's bridge lists them), each element with the
// role, name and value the bridge hands on. Reading from the root rather than from a widget is
// what shows a window Qt leaves out of the application, or a control named by its value.
struct AccessibleNode {
    QAccessibleInterface* iface = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString value;  // the text value, else the value interface's current value
    QAccessible::State state;
    int depth = 0;
    QString path;  // "window name / ... / this name", for failure messages
};

inline QString accessibleValue(QAccessibleInterface* iface) {
    QString value = iface->text(QAccessible::Value);
    if (value.isEmpty()) {
        if (QAccessibleValueInterface* v = iface->valueInterface()) value = v->currentValue().toString();
    }
    return value;
}

// Every element under `root` (itself included), depth first. Invisible subtrees are left out
// unless `includeInvisible`, as a screen reader skips them.
inline std::vector<AccessibleNode> accessibleTree(QAccessibleInterface* root, bool includeInvisible = false) {
    std::vector<AccessibleNode> out;
    std::set<QAccessibleInterface*> seen;  // a faulty child list must not loop the walk
    std::function<void(QAccessibleInterface*, int, const QString&)> walk = [&](QAccessibleInterface* iface, int depth,
                                                                                 const QString& parent) {
        if (!iface || !iface->isValid() || !seen.insert(iface).second) return;
        const QAccessible::State state = iface->state();
        if (state.invisible && !includeInvisible) return;
        AccessibleNode node;
        node.iface = iface;
        node.role = iface->role();
        node.name = iface->text(QAccessible::Name);
        node.value = accessibleValue(iface);
        node.state = state;
        node.depth = depth;
        node.path = parent.isEmpty() ? node.name : parent + QStringLiteral(" / ") + node.name;
        out.push_back(node);
        for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), depth + 1, node.path);
    };
    walk(root, 0, {});
    return out;
}

// The whole application as AT-SPI sees it: QAccessible::queryAccessibleInterface(qApp) and down.
inline std::vector<AccessibleNode> applicationAccessibleTree(bool includeInvisible = false) {
    return accessibleTree(QAccessible::queryAccessibleInterface(QCoreApplication::instance()), includeInvisible);
}

// The application's windows with their roles and names: every child of the root, shown or not,
// as AT-SPI lists them to a screen reader (which finds a hidden one there too).
inline std::vector<AccessibleNode> applicationWindows() {
    std::vector<AccessibleNode> windows;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface* window = root->child(i);
        if (!window) continue;
        AccessibleNode node;
        node.iface = window;
        node.role = window->role();
        node.name = window->text(QAccessible::Name);
        node.value = accessibleValue(window);
        node.state = window->state();
        node.depth = 1;
        node.path = node.name;
        windows.push_back(node);
    }
    return windows;
}

// The first element of `role` named `name`, or null.
inline const AccessibleNode* findAccessible(const std::vector<AccessibleNode>& tree, QAccessible::Role role,
                                            const QString& name) {
    for (const AccessibleNode& node : tree) {
        if (node.role == role && node.name == name) return &node;
    }
    return nullptr;
}

// The actions an element offers (AT-SPI's GetActions), by their names ("Press", "Toggle", ...).
inline QStringList accessibleActions(QAccessibleInterface* iface) {
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList{};
}

// Performs an action as AT-SPI's DoAction does; false when the element does not offer it.
// Use QAccessibleActionInterface::toggleAction(), pressAction(), increaseAction() ...
inline bool doAccessibleAction(QAccessibleInterface* iface, const QString& action) {
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action)) return false;
    actions->doAction(action);
    return true;
}

// The names of the elements that label `iface`: Qt's Label relation, which AT-SPI hands a screen
// reader as the element's labelled-by relation, beside its own name.
inline QStringList labelledBy(QAccessibleInterface* iface) {
    QStringList names;
    if (!iface) return names;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
        if (other) names << other->text(QAccessible::Name);
    }
    return names;
}

}  // namespace heltor::testing
