#pragma once
#include <optional>
#include <string>

#include <QObject>

#include "Heltor/State/SettingsModel.h"
#include "Shared/HeltorTab.h"

namespace heltor {

// What the windows show and where the user stands, on the main thread; never saved. Every member
// signals only on a real change, but an app asked for in the inspector (below).
class Selection final : public QObject {
    Q_OBJECT

public:
    explicit Selection(QObject* parent = nullptr);

    HeltorTab selectedTab() const { return selectedTab_; }
    // The old tab's inspection closes first, so the new tab's screen, made when it hears of the
    // change, never sees an app that belonged to the old one.
    void setSelectedTab(HeltorTab tab);
    const std::string& searchText() const { return searchText_; }
    void setSearchText(const std::string& text);
    const std::optional<std::string>& inspectedAppID() const { return inspectedAppID_; }
    // `followsSelection`: the app is the one a list's selection has just moved to (a table row),
    // not one asked for (a tile, a button, a menu's Inspect, Return on a row); the panel then
    // leaves the keyboard where it is. An app asked for signals even when it is the one shown,
    // so the panel takes the keyboard.
    void setInspectedAppID(const std::optional<std::string>& id, bool followsSelection = false);
    bool inspectionFollowsSelection() const { return inspectionFollowsSelection_; }
    // Opens the inspector on an app (none closes it), switching to `tab` when given.
    void inspect(const std::optional<std::string>& appID, std::optional<HeltorTab> tab);
    DeveloperSection developerSection() const { return developerSection_; }
    void setDeveloperSection(DeveloperSection section);
    // Written by the main-window controller: shown, not covered, not minimized.
    bool isMainWindowVisible() const { return isMainWindowVisible_; }
    void setMainWindowVisible(bool visible);
    // Written by the status-bar controller while the quick panel is open.
    bool isPopoverVisible() const { return isPopoverVisible_; }
    void setPopoverVisible(bool visible);

signals:
    void selectedTabChanged();
    void searchTextChanged();
    void inspectedAppIDChanged();
    void developerSectionChanged();
    void visibilityChanged();  // isMainWindowVisible, isPopoverVisible

private:
    HeltorTab selectedTab_ = HeltorTab::overview;
    std::string searchText_;
    std::optional<std::string> inspectedAppID_;
    bool inspectionFollowsSelection_ = false;
    DeveloperSection developerSection_ = DeveloperSection::projects;
    bool isMainWindowVisible_ = false;
    bool isPopoverVisible_ = false;
};

}  // namespace heltor
