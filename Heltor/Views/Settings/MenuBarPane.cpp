/*
 * Lets the user switch and reorder the menu bar readings. The settings own the order and the on
 * states, while the list shows them and asks for changes. A request goes to a setter, and the
 * settings' change signal leads back to refresh(), which sets the rows again.
 */
#include "Heltor/Views/Settings/MenuBarPane.h"

#include <QPushButton>

#include "Heltor/State/Settings.h"
#include "Heltor/Views/Settings/OrderList.h"

namespace heltor {

MenuBarPane::MenuBarPane(Settings& settings, QWidget* parent) : FormPage(parent), settings_(settings) {
    FormSection* section = addSection(written("Shown in the menu bar"));
    list_ = new OrderList(section, this);
    auto* reset = makeBorderlessButton(written("Reset to Default"));
    section->addWidgetsRow({reset});
    section->setFooter(written("Readings a Mac does not expose (such as temperature on some models) are left out of "
                               "the menu bar instead of showing zero. Click the item for the panel; Option-click to "
                               "show or hide the window."));
    addStretch();

    connect(list_, &OrderList::toggled, this, [this](int index, bool on) {
        // The index is a position in the stored order, which the list mirrors; one out of range is
        // ignored.
        const auto& order = settings_.menuBarOrder();
        if (index >= 0 && index < static_cast<int>(order.size())) {
            settings_.setMenuBarItemEnabled(order[static_cast<std::size_t>(index)], on);
        }
    });
    // The connection has to stay direct: OrderList::move() tells the row's new place right after
    // emitting, so the order must be stored and shown by then.
    connect(list_, &OrderList::moveRequested, this, &MenuBarPane::moveItem);
    connect(reset, &QPushButton::clicked, this, [this, reset] {
        resetToDefault();
        tellResult(reset, written("Menu bar readings reset to default"));
    });
    connect(&settings_, &Settings::menuBarSettingsChanged, this, &MenuBarPane::refresh);
    refresh();
}

std::vector<OrderRow> MenuBarPane::rows() const {
    return presentOrder(settings_.menuBarOrder(), [this](MenuBarItem item) { return settings_.isMenuBarItemEnabled(item); });
}

// For example, index 2 with direction -1 swaps the third row with the second. An empty result
// means there is nothing to store.
void MenuBarPane::moveItem(int index, int direction) {
    if (auto moved = movedInOrder(settings_.menuBarOrder(), index, direction)) settings_.setMenuBarOrder(*moved);
}

// Both steps are needed, since restoring the order alone would leave the user's on and off choices
// in place.
void MenuBarPane::resetToDefault() {
    const auto all = MenuBarItem::allCases();
    settings_.setMenuBarOrder(std::vector<MenuBarItem>(all.begin(), all.end()));
    for (const MenuBarItem item : all) settings_.setMenuBarItemEnabled(item, isOnByDefault(item));
}

void MenuBarPane::refresh() { list_->setRows(rows()); }

}  // namespace heltor
