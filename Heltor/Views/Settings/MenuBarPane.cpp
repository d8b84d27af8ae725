#include "Heltor/Views/Settings/MenuBarPane.h"

#include <QPushButton>

#include "Heltor/State/AppState.h"
#include "Heltor/Views/Settings/OrderList.h"

namespace heltor {

MenuBarPane::MenuBarPane(AppState& state, QWidget* parent) : FormPage(parent), state_(state) {
    FormSection* section = addSection(written("Shown in the menu bar"));
    list_ = new OrderList(section, this);
    auto* reset = makeBorderlessButton(written("Reset to Default"));
    section->addWidgetsRow({reset});
    section->setFooter(written("Readings a Mac does not expose (such as temperature on some models) are left out of "
                               "the menu bar instead of showing zero. Click the item for the panel; Option-click to "
                               "show or hide the window."));
    addStretch();

    connect(list_, &OrderList::toggled, this, [this](int index, bool on) {
        const auto& order = state_.menuBarOrder();
        if (index >= 0 && index < static_cast<int>(order.size())) {
            state_.setMenuBarItemEnabled(order[static_cast<std::size_t>(index)], on);
        }
    });
    connect(list_, &OrderList::moveRequested, this, &MenuBarPane::moveItem);
    connect(reset, &QPushButton::clicked, this, &MenuBarPane::resetToDefault);
    connect(&state_, &AppState::menuBarSettingsChanged, this, &MenuBarPane::refresh);
    refresh();
}

std::vector<OrderRow> MenuBarPane::rows() const {
    return presentOrder(state_.menuBarOrder(), [this](MenuBarItem item) { return state_.isMenuBarItemEnabled(item); });
}

void MenuBarPane::moveItem(int index, int direction) {
    if (auto moved = movedInOrder(state_.menuBarOrder(), index, direction)) state_.setMenuBarOrder(*moved);
}

void MenuBarPane::resetToDefault() {
    const auto all = MenuBarItem::allCases();
    state_.setMenuBarOrder(std::vector<MenuBarItem>(all.begin(), all.end()));
    for (const MenuBarItem item : all) state_.setMenuBarItemEnabled(item, isOnByDefault(item));
}

void MenuBarPane::refresh() { list_->setRows(rows()); }

}  // namespace heltor
