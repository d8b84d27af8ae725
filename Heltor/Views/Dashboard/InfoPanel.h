#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Views/Presenters/MetricContent.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/RowPool.h"

class QVBoxLayout;

namespace heltor {

class SelectableText;
class TextLabel;

// How a side panel shows its values: selectable and shortened in the middle (addresses, names
// the user may copy), or plain with digits of one width (figures that change in place).
enum class InfoValueStyle { selectable, figures };

// One row: the label in the secondary colour, a gap, and the value at the trailing edge, on one
// line. Assistive technology reads it as one element named by its label and its value
// ("Interface, eth0"), the text a screen reader's review reads.
class InfoRowView final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    InfoRowView(const InfoRow& row, InfoValueStyle style, QWidget* parent = nullptr);
    void setRow(const InfoRow& row);
    const InfoRow& row() const { return row_; }
    // The selectable value, or null for figures.
    SelectableText* selectableValue() const { return selectable_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    // The label and the value are read as this one element.
    bool hidesAccessibleParts() const override { return true; }

private:
    InfoRow row_;
    TextLabel* label_;
    SelectableText* selectable_ = nullptr;
    TextLabel* figure_ = nullptr;
};

// A side panel of a metric tab: its title, label and value rows, an optional small note, all at
// the top of the panel's height. Rows are kept and refilled in place.
class InfoPanel final : public QWidget {
    Q_OBJECT
public:
    InfoPanel(const QString& title, std::string_view symbol, const QColor& tint, InfoValueStyle style,
              QWidget* parent = nullptr);
    void setRows(const std::vector<InfoRow>& rows);
    void setNote(const std::optional<QString>& note);

    std::span<InfoRowView* const> rows() const { return rows_.rows(); }
    // The row with this label, or null.
    InfoRowView* row(const QString& label) const;
    TextLabel* note() const { return note_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    InfoValueStyle style_;
    QVBoxLayout* rowsColumn_;
    RowPool<InfoRowView> rows_;
    TextLabel* note_;
};

}  // namespace heltor
