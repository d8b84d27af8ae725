#pragma once
#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QPushButton;

namespace heltor {

class OrderList;
class Settings;

// Which readings the tray item shows, and in which order.
class MenuBarPane final : public FormPage {
    Q_OBJECT
public:
    explicit MenuBarPane(Settings& settings, QWidget* parent = nullptr);

    std::vector<OrderRow> rows() const;
    OrderList& list() const { return *list_; }

    // The swap of a row with its neighbour, one stored change; a move past either end does nothing.
    void moveItem(int index, int direction);
    // Every item in declaration order, only CPU Usage and Memory on.
    void resetToDefault();

private:
    void refresh();

    Settings& settings_;
    OrderList* list_;
};

}  // namespace heltor
