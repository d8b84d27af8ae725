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
// label and borderless up and down chevrons. A row keeps its widgets when it moves.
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

    FormSection* section_;
    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
};

}  // namespace heltor
