#pragma once
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A column of rows that assistive technology reads as a list named by its accessible name.
class RowList : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit RowList(const QString& name = {}, QWidget* parent = nullptr);
    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
};

// The rows of a list that is refilled in place: a longer list makes the rows it lacks, every
// shown row is filled anew, and a shorter list hides the rest, kept for the next longer one, so
// a refresh every few seconds makes no widgets once the list has had its length.
//
// A row is a widget (its parent owns it) or a plain record the pool owns that either shows and
// hides its parts itself (setVisible) or names the one widget that does (widget()).
template <class Row>
class RowPool {
public:
    // make(index) gives a new row already placed in its layout; fill(row, index) sets its content.
    template <class Make, class Fill>
    void show(std::size_t count, Make&& make, Fill&& fill) {
        while (rows_.size() < count) {
            Row* row = make(rows_.size());
            if constexpr (!std::is_base_of_v<QWidget, Row>) owned_.emplace_back(row, [](Row* r) { delete r; });
            rows_.push_back(row);
        }
        shown_ = count;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const bool shown = i < count;
            if (shown) fill(*rows_[i], i);
            setShown(*rows_[i], shown);
        }
    }

    // Makes the rows a list may need at most now, all hidden, so they take their places among the
    // widgets made with them (assistive technology reads a widget's children in the order they
    // were made) rather than after everything made before the first fill.
    template <class Make>
    void reserve(std::size_t count, Make&& make) {
        while (rows_.size() < count) {
            Row* row = make(rows_.size());
            if constexpr (!std::is_base_of_v<QWidget, Row>) owned_.emplace_back(row, [](Row* r) { delete r; });
            rows_.push_back(row);
            // Hidden outright: a new row not hidden on purpose is shown with its parent.
            if constexpr (std::is_base_of_v<QWidget, Row>) {
                row->hide();
            } else if constexpr (requires { row->setVisible(false); }) {
                row->setVisible(false);
            } else {
                row->widget()->hide();
            }
        }
    }

    // The shown rows, in order.
    std::span<Row* const> rows() const { return {rows_.data(), shown_}; }
    std::size_t size() const { return shown_; }
    bool empty() const { return shown_ == 0; }
    // Every row made so far, the hidden ones too.
    std::size_t made() const { return rows_.size(); }

private:
    static void setShown(Row& row, bool shown) {
        if constexpr (std::is_base_of_v<QWidget, Row>) {
            // Shown at once, not at the layout's next turn, so readers see a new row straight away.
            if (row.isHidden() == shown) row.setVisible(shown);
        } else if constexpr (requires { row.setVisible(shown); }) {
            row.setVisible(shown);
        } else {
            QWidget* widget = row.widget();
            if (widget->isHidden() == shown) widget->setVisible(shown);
        }
    }

    std::vector<Row*> rows_;
    // Deleted through a function made where Row is complete, so a header may hold a pool of a
    // row it only declares.
    std::vector<std::unique_ptr<Row, void (*)(Row*)>> owned_;
    std::size_t shown_ = 0;
};

}  // namespace heltor
