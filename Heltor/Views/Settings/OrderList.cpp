#include "Heltor/Views/Settings/OrderList.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/ControlHold.h"

namespace heltor {

OrderList::OrderList(FormSection* section, QObject* parent) : QObject(parent), section_(section) {}

int OrderList::indexOf(const std::string& id) const {
    const auto it = std::find(order_.begin(), order_.end(), id);
    return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

OrderList::Row& OrderList::rowFor(const std::string& id) {
    if (auto it = rows_.find(id); it != rows_.end()) return it->second;
    auto* widget = new QWidget(section_->box());
    auto* layout = rowLayout(widget);
    auto* toggle = makeToggle({}, widget);
    auto* up = makeChevronButton(true, {}, QSize(22, 22), widget);
    auto* down = makeChevronButton(false, {}, QSize(22, 22), widget);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->setSpacing(10);
    auto* chevrons = new QHBoxLayout;
    chevrons->setSpacing(2);
    chevrons->addWidget(up);
    chevrons->addWidget(down);
    layout->addLayout(chevrons);
    // The row's place is looked up at the click: it may have moved since it was made.
    connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
        if (const int i = indexOf(id); i >= 0) emit toggled(i, on);
    });
    connect(up, &ChevronButton::clicked, this, [this, id, up] { move(id, -1, up); });
    connect(down, &ChevronButton::clicked, this, [this, id, down] { move(id, +1, down); });
    return rows_.emplace(id, Row{widget, toggle, up, down, {}}).first->second;
}

void OrderList::move(const std::string& id, int direction, QWidget* button) {
    const int i = indexOf(id);
    if (i < 0) return;
    // The pane stores the new order, and the rows are set from it before this goes on.
    emit moveRequested(i, direction);
    if (const auto it = rows_.find(id); it != rows_.end()) tellResult(button, it->second.place);
}

const OrderList::Row* OrderList::row(const std::string& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : &it->second;
}

void OrderList::setRows(const std::vector<OrderRow>& rows) {
    // A name is set only when it changes (updateAccessibleName): Qt announces every setting as a
    // new name, and every row is set again at each move of any row, the focused button's among them.
    std::vector<std::string> order;
    for (const OrderRow& r : rows) {
        Row& row = rowFor(r.id);
        const QString label = QString::fromStdString(r.label);
        row.toggle->setText(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        updateAccessibleName(row.toggle, label);
        {
            const QSignalBlocker block(row.toggle);
            row.toggle->setChecked(r.on);
        }
        row.place = QString::fromStdString(r.place);
        enableControl(row.up, r.canMoveUp, row.place);
        enableControl(row.down, r.canMoveDown, row.place);
        updateAccessibleName(row.up, QString::fromStdString(r.moveUpName));
        updateAccessibleName(row.down, QString::fromStdString(r.moveDownName));
        // A button that cannot move its row is read with the row's place (it has the focus only
        // while held).
        updateAccessibleDescription(row.up, r.canMoveUp ? QString() : row.place);
        updateAccessibleDescription(row.down, r.canMoveDown ? QString() : row.place);
        order.push_back(r.id);
    }
    if (order != order_) {
        QVBoxLayout* layout = section_->box()->rows();
        for (const auto& id : order) layout->removeWidget(rows_.at(id).widget);
        for (std::size_t i = 0; i < order.size(); ++i) {
            layout->insertWidget(static_cast<int>(i), rows_.at(order[i]).widget);
        }
        order_ = std::move(order);
        section_->box()->update();
    }
}

}  // namespace heltor
