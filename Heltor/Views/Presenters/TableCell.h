#pragma once
#include <QColor>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>
#include <span>

class QPainter;
class QRectF;

namespace heltor {

// The disclosure chevron of a row that unfolds: none keeps its place without drawing anything.
enum class Disclosure { none, collapsed, expanded };

// What one cell of an app and process table shows. A model hands it out under
// TableCells::cellRole; it answers Qt::DisplayRole with the same text, which is what screen
// readers read of the cell.
struct TableCell {
    enum class Kind { figure, bar, name };
    Kind kind = Kind::figure;
    // A process row under its app: smaller, secondary text.
    bool child = false;
    // The figure, or the name.
    QString text;
    // A figure column shown in the secondary colour in every row.
    bool secondary = false;
    // Bar cells: the bar's fraction (limited to 0…1) in the tint; none shows the text alone, in
    // the same place.
    std::optional<double> fraction;
    QColor tint;
    // Name cells of app rows: the chevron, and the app's icon drawn into a 16-point square.
    Disclosure disclosure = Disclosure::none;
    std::function<void(QPainter&, const QRectF&)> paintIcon;
    // Without an icon: this symbol in the secondary colour, inset by this share of the side.
    const char* iconSymbol = "terminal";
    double iconInset = 0.12;
    // Name cells of process rows: the process id after the name.
    std::optional<qint64> pid;
};

namespace TableCells {

inline constexpr int cellRole = Qt::UserRole + 1984;

// What a bar is measured against: the largest of the values; 1 when that is at most 1, when
// there are no values, or none is a number.
double barScale(std::span<const double> values);

}  // namespace TableCells

}  // namespace heltor

Q_DECLARE_METATYPE(heltor::TableCell)
