#pragma once
#include <QLayout>

#include <vector>

namespace heltor {

// A row of items packed at its leading edge. Items that do not all fit on one line at their whole
// width go on to a further line (long figures, a large text scale), so no figure is cut; only an
// item wider than the whole row is cut at its end. A card's header puts its last item, the
// headline figure, at the trailing edge of whichever line it lands on.
class FittingRow final : public QLayout {
public:
    explicit FittingRow(QWidget* parent = nullptr);
    ~FittingRow() override;

    void setLastAtTrailingEdge(bool trailing);

    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return index >= 0 && index < count() ? items_[index] : nullptr; }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

    // One line.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    static constexpr int kLineSpacing = 4;

    // Lays the items out in lines within the rectangle's width (placing them when `place`);
    // returns the height the lines take.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
    bool lastAtTrailingEdge_ = false;
};

}  // namespace heltor
