#pragma once
#include <QAccessible>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/TextLabel.h"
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

// The interfaces of every element under `root`, itself included, depth first, hidden ones too.
inline std::vector<QAccessibleInterface*> accessibleInterfaces(QWidget* root) {
    std::vector<QAccessibleInterface*> nodes;
    const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
        if (!node) return;
        nodes.push_back(node);
        for (int i = 0; i < node->childCount(); ++i) collect(node->child(i));
    };
    collect(QAccessible::queryAccessibleInterface(root));
    return nodes;
}

// The texts drawn under `root` (each shown TextLabel's and BigValue's words) for which `read` gives
// a text that does not hold them, each with that text: empty when a reader gets every one.
inline QStringList textsNotIn(QWidget* root, const std::function<QString(QWidget* drawn)>& read) {
    QStringList missing;
    QList<QWidget*> drawn;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if ((qobject_cast<TextLabel*>(w) || qobject_cast<BigValue*>(w)) && w->isVisibleTo(root)) drawn << w;
    }
    for (QWidget* w : drawn) {
        const QString words = w->accessibleName();  // a label's and a big value's name is what they draw
        if (words.trimmed().isEmpty()) continue;
        const QString heard = read(w);
        if (!heard.contains(words)) missing << QStringLiteral("\"%1\" not in \"%2\"").arg(words, heard);
    }
    return missing;
}

// The texts drawn under `root` that the screen reader's element for them does not name: that of
// the label itself, or of the element that stands for it and its neighbours (a figure read with its
// caption, "Used, 79.24 GB"). A review reads names, so every figure drawn must be in one.
inline QStringList textsNotInTheirNames(QWidget* root) {
    return textsNotIn(root, [](QWidget* w) {
        for (; w; w = w->parentWidget()) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(w);
            if (element && element->isValid()) return element->text(QAccessible::Name);
        }
        return QString();
    });
}

inline std::vector<AccessibleNode> withRole(const std::vector<AccessibleNode>& nodes, QAccessible::Role role) {
    std::vector<AccessibleNode> out;
    for (const auto& n : nodes) {
        if (n.role == role) out.push_back(n);
    }
    return out;
}

}  // namespace heltor::testing
