#pragma once
#include <QObject>

#include <map>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/SettingsPresenters.h"

class QCheckBox;
class QWidget;

namespace heltor {

class ChevronButton;
class FormSection;

// The rows of a rearrangeable list at the top of a section: per row a toggle with the item's
// label and borderless up and down chevrons. A row keeps its widgets when it moves, so a move
// button keeps the keyboard focus, and each press of one says where its row is then ("Fan Speed,
// 3 of 12"). A button that can move its row no further keeps the focus too, inert, saying so
// (ControlHold.h): the focus never passes to its partner, whose key would move the row back.
class OrderList final : public QObject {
    Q_OBJECT
public:
    explicit OrderList(FormSection* section, QObject* parent = nullptr);

    void setRows(const std::vector<OrderRow>& rows);

    struct Row {
        QWidget* widget;
        QCheckBox* toggle;
        ChevronButton* up;
        ChevronButton* down;
        QString place;  // OrderRow::place
    };
    // The row of an item, by its raw value; nullptr for none.
    const Row* row(const std::string& id) const;

signals:
    // The user turned the row at `index` on or off (pointer, keyboard or assistive technology).
    void toggled(int index, bool on);
    // The user asked to move the row at `index` by −1 (up) or +1 (down).
    void moveRequested(int index, int direction);

private:
    Row& rowFor(const std::string& id);
    int indexOf(const std::string& id) const;
    // Asks for the row's move, then says where it is.
    void move(const std::string& id, int direction, QWidget* button);

    FormSection* section_;
    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
};

}  // namespace heltor
