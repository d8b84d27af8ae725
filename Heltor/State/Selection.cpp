#include "Heltor/State/Selection.h"

namespace heltor {

Selection::Selection(QObject* parent) : QObject(parent) {}

void Selection::setSelectedTab(HeltorTab tab) {
    if (tab == selectedTab_) return;
    setInspectedAppID(std::nullopt);
    selectedTab_ = tab;
    emit selectedTabChanged();
}

void Selection::setSearchText(const std::string& text) {
    if (searchText_ == text) return;
    searchText_ = text;
    emit searchTextChanged();
}

void Selection::setInspectedAppID(const std::optional<std::string>& id, bool followsSelection) {
    // Asked for again (Return on its row, its tile), the app shown is signalled once more: the
    // panel then takes the keyboard, whatever brought it there before.
    if (inspectedAppID_ == id && (followsSelection || !id)) return;
    inspectedAppID_ = id;
    inspectionFollowsSelection_ = followsSelection;
    emit inspectedAppIDChanged();
}

void Selection::inspect(const std::optional<std::string>& appID, std::optional<HeltorTab> tab) {
    if (tab && *tab != selectedTab_) setSelectedTab(*tab);
    setInspectedAppID(appID);
}

void Selection::setDeveloperSection(DeveloperSection section) {
    if (developerSection_ == section) return;
    developerSection_ = section;
    emit developerSectionChanged();
}

void Selection::setMainWindowVisible(bool visible) {
    if (visible == isMainWindowVisible_) return;
    isMainWindowVisible_ = visible;
    emit visibilityChanged();
}

void Selection::setPopoverVisible(bool visible) {
    if (visible == isPopoverVisible_) return;
    isPopoverVisible_ = visible;
    emit visibilityChanged();
}

}  // namespace heltor
