#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A column of rows that assistive technology reads as a list named by its accessible name, of
// the rows it shows.
class RowList : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit RowList(const QString& name = {}, QWidget* parent = nullptr);
    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
};

// What a keyed row stands for: the item it shows (a process, an app, a finding).
using RowKey = std::string;

namespace rowpool {
// The row (by its parts' widgets) the keyboard is in among `rows`, or -1: the one holding their
// window's focus widget (the window may be behind a dialog for the moment, whose keyboard comes
// back to it as it closes).
std::ptrdiff_t focusedRow(const std::vector<std::vector<QWidget*>>& rows);
// Whether the keyboard is in one of `rows` (focusedRow).
bool keyboardIn(const std::vector<std::vector<QWidget*>>& rows);
// The order a list keeps while the keyboard is in it: the indices of the items of `listed` that
// were shown (`shown`, in the order shown), then those new, in the order listed. Equal keys are
// matched in turn.
std::vector<std::size_t> heldOrder(const std::vector<RowKey>& shown, const std::vector<RowKey>& listed);
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// For each key of `wanted` in turn, the index in `among` of the first equal key not matched
// before, else kNone.
std::vector<std::size_t> matched(const std::vector<RowKey>& wanted, const std::vector<RowKey>& among);
// Runs `moved` after every move of the keyboard focus while the object given back lives.
std::unique_ptr<QObject> watchFocus(std::function<void()> moved);
// Moves the rows' widgets, within the box layouts that hold them, from the order `before` into
// the order `after` (the same widgets): the places the rows took stay theirs, in the new order,
// and their parents read their children as they are now drawn.
void reorder(const std::vector<QWidget*>& before, const std::vector<QWidget*>& after);
// Gives the window's focus, held in a row whose item has gone, to the row `to` (a row made like
// it): the row itself where it is a stop, else the first of its controls that takes the focus,
// never a button of another item the user did not choose. Told as Qt tells a focus; while a
// dialog is in front, told as the window comes back.
void handFocus(const std::vector<QWidget*>& to);
// Gives the window's focus, held in one of `rows` whose items have all gone, to `place` where it
// is shown (what stands in the emptied list's place), else to the next control after them in the
// window's drawn order (round to the first), as Tab would past the last of them.
void passFocusOn(const std::vector<std::vector<QWidget*>>& rows, QWidget* place = nullptr);
}  // namespace rowpool

// The rows of a list that is refilled in place: a longer list makes the rows it lacks, every
// shown row is filled anew, and a shorter list hides the rest, kept for the next longer one, so
// a refresh every few seconds makes no widgets once the list has had its length.
//
// A list whose rows take the keyboard focus names each item by a key: a row then stays with its
// item while the item is listed, moved to the item's place, so the focus, and what a screen
// reader was told, stay with the item and not with a place; the focus leaves a row only with
// its item, for the row of the item beside it. While the keyboard is in the list, the list keeps its order:
// each row shows its item anew in place, an item that leaves still leaves and a new one comes
// after the others, so Tab meets each item once however the items are ordered meanwhile. The
// rows take their items' order as the keyboard leaves the list.
//
// A row is a widget (its parent owns it) or a plain record the pool owns that either shows and
// hides its parts itself (setVisible) or names the one widget that does (widget()) or the
// widgets it is made of (widgets(), null ones skipped).
template <class Row>
class RowPool {
public:
    RowPool() = default;
    // What watches the focus for it refers to it where it was made.
    RowPool(RowPool&&) = delete;
    RowPool& operator=(RowPool&&) = delete;

    // make(index) gives a new row already placed in its layout; fill(row, index) sets its content.
    template <class Make, class Fill>
    void show(std::size_t count, Make&& make, Fill&& fill) {
        while (rows_.size() < count) rows_.push_back(adopt(make(rows_.size())));
        shown_ = count;
        keys_.clear();
        listed_.clear();
        unsorted_ = false;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const bool shown = i < count;
            if (shown) fill(*rows_[i], i);
            setShown(*rows_[i], shown);
        }
    }

    // As show(count, make, fill), with key(index) naming the index-th item. Rows are kept by item
    // and moved in their layout (a box layout) to their items' places; a new item takes a row
    // left free. Where the item of the row the keyboard is in has gone, the focus goes to the
    // row of the item that followed it in the list, else the one before it (whenEmptied where
    // none is left), announced once, also while a dialog is in front; that row is not filled
    // with another item meanwhile. While the keyboard is in the list, the items shown before keep
    // their places, new ones after them, until it leaves.
    template <class Make, class Fill, class Key>
    void show(std::size_t count, Make&& make, Fill&& fill, Key&& key) {
        static_assert(!std::is_void_v<decltype(partsOf(std::declval<Row&>()))>, "a keyed row names its widgets");
        std::vector<RowKey> listed;
        listed.reserve(count);
        for (std::size_t i = 0; i < count; ++i) listed.push_back(RowKey(key(i)));

        std::vector<std::vector<QWidget*>> shownParts;
        for (std::size_t i = 0; i < shown_; ++i) shownParts.push_back(partsOf(*rows_[i]));
        const std::ptrdiff_t focused = rowpool::focusedRow(shownParts);

        // The items in the order they are shown (item[i]: the index of the one shown i-th): the
        // list's, or, while the keyboard is in the list, those shown before in their order and
        // the new ones after them.
        std::vector<std::size_t> item;
        item.reserve(count);
        const bool held = focused >= 0;
        if (held) {
            item = rowpool::heldOrder(keys_, listed);
        } else {
            for (std::size_t i = 0; i < count; ++i) item.push_back(i);
        }
        std::vector<RowKey> keys;
        keys.reserve(count);
        for (const std::size_t i : item) keys.push_back(listed[i]);

        // Each item listed before keeps its row.
        std::unordered_map<RowKey, std::size_t> before;
        for (std::size_t i = 0; i < shown_ && i < keys_.size(); ++i) before.emplace(keys_[i], i);
        std::vector<Row*> placed(count, nullptr);
        std::vector<bool> filled(count, false);  // kept rows are filled first, the rest after the focus moved
        std::vector<bool> used(rows_.size(), false);
        std::vector<std::ptrdiff_t> newPlace(shown_, -1);
        for (std::size_t i = 0; i < count; ++i) {
            const auto found = before.find(keys[i]);
            if (found == before.end() || used[found->second]) continue;
            used[found->second] = true;
            placed[i] = rows_[found->second];
            filled[i] = true;
            newPlace[found->second] = static_cast<std::ptrdiff_t>(i);
        }
        const bool focusLeaves = focused >= 0 && newPlace[static_cast<std::size_t>(focused)] < 0;

        // New items take the rows left free, in their order, or new ones; never the one whose
        // item left with the focus, which keeps the focus until it is handed on.
        std::vector<Row*> free;
        for (std::size_t j = 0; j < rows_.size(); ++j) {
            if (!used[j] && !(focusLeaves && static_cast<std::ptrdiff_t>(j) == focused)) free.push_back(rows_[j]);
        }
        std::vector<Row*> order = rows_;
        std::size_t nextFree = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (placed[i]) continue;
            if (nextFree < free.size()) {
                placed[i] = free[nextFree++];
            } else {
                placed[i] = adopt(make(order.size()));
                order.push_back(placed[i]);
            }
        }
        std::vector<Row*> after = placed;
        for (Row* row : order) {
            if (std::find(placed.begin(), placed.end(), row) == placed.end()) after.push_back(row);
        }
        if (after != order) rowpool::reorder(flatParts(order), flatParts(after));
        rows_ = std::move(after);
        shown_ = count;
        keys_ = std::move(keys);
        listed_ = std::move(listed);
        unsorted_ = held && keys_ != listed_;
        if (unsorted_ && !focusWatch_) focusWatch_ = rowpool::watchFocus([this] { takeListedOrder(); });

        for (std::size_t i = 0; i < count; ++i) {
            if (filled[i]) fill(*placed[i], item[i]);
        }
        if (focusLeaves) {
            const auto neighbour = [&]() -> std::ptrdiff_t {
                const auto from = static_cast<std::size_t>(focused);
                for (std::size_t j = from + 1; j < newPlace.size(); ++j) {
                    if (newPlace[j] >= 0) return newPlace[j];
                }
                for (std::size_t j = from; j-- > 0;) {
                    if (newPlace[j] >= 0) return newPlace[j];
                }
                return count == 0 ? -1 : static_cast<std::ptrdiff_t>(std::min(from, count - 1));
            }();
            if (neighbour < 0) {
                rowpool::passFocusOn(shownParts, emptied_);
            } else {
                const auto at = static_cast<std::size_t>(neighbour);
                Row& next = *placed[at];
                if (!filled[at]) {
                    fill(next, item[at]);
                    filled[at] = true;
                }
                setShown(next, true);
                rowpool::handFocus(partsOf(next));
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!filled[i]) fill(*placed[i], item[i]);
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) setShown(*rows_[i], i < count);
    }

    // Makes the rows a list may need at most now, all hidden, so they take their places among the
    // widgets made with them (assistive technology reads a widget's children in the order they
    // were made) rather than after everything made before the first fill.
    template <class Make>
    void reserve(std::size_t count, Make&& make) {
        while (rows_.size() < count) {
            Row* row = adopt(make(rows_.size()));
            rows_.push_back(row);
            // Hidden outright: a new row not hidden on purpose is shown with its parent.
            if constexpr (std::is_base_of_v<QWidget, Row>) {
                row->hide();
            } else if constexpr (requires { row->setVisible(false); }) {
                row->setVisible(false);
            } else {
                for (QWidget* part : partsOf(*row)) part->hide();
            }
        }
    }

    // Where the keyboard goes when the item it was on leaves and no item is left: what stands in
    // the emptied list's place (its note, shown before the last rows go); else, or while that is
    // not shown, the control after the list.
    void whenEmptied(QWidget* place) { emptied_ = place; }

    // The item of the row the keyboard is in (keyed lists), so a list can keep it listed while
    // the keyboard is there.
    std::optional<RowKey> keyboardItem() const {
        std::vector<std::vector<QWidget*>> shownParts;
        for (std::size_t i = 0; i < shown_; ++i) shownParts.push_back(partsOf(*rows_[i]));
        const std::ptrdiff_t focused = rowpool::focusedRow(shownParts);
        if (focused < 0 || static_cast<std::size_t>(focused) >= keys_.size()) return std::nullopt;
        return keys_[static_cast<std::size_t>(focused)];
    }

    // The shown rows, in order.
    std::span<Row* const> rows() const { return {rows_.data(), shown_}; }
    std::size_t size() const { return shown_; }
    bool empty() const { return shown_ == 0; }
    // Every row made so far, the hidden ones too.
    std::size_t made() const { return rows_.size(); }

private:
    // The keyboard gone from a list whose order it held: the rows take their items' order.
    void takeListedOrder() {
        if (!unsorted_) return;
        std::vector<std::vector<QWidget*>> shownParts;
        for (std::size_t i = 0; i < shown_; ++i) shownParts.push_back(partsOf(*rows_[i]));
        if (rowpool::keyboardIn(shownParts)) return;
        unsorted_ = false;
        std::vector<Row*> after;
        after.reserve(rows_.size());
        for (const std::size_t at : rowpool::matched(listed_, keys_)) {
            if (at == rowpool::kNone) return;
            after.push_back(rows_[at]);
        }
        for (std::size_t i = shown_; i < rows_.size(); ++i) after.push_back(rows_[i]);
        if (after != rows_) rowpool::reorder(flatParts(rows_), flatParts(after));
        rows_ = std::move(after);
        keys_ = listed_;
    }

    Row* adopt(Row* row) {
        if constexpr (!std::is_base_of_v<QWidget, Row>) owned_.emplace_back(row, [](Row* r) { delete r; });
        return row;
    }

    // The widgets a row is made of, in their order; nothing for a record that names none.
    static auto partsOf(Row& row) {
        if constexpr (std::is_base_of_v<QWidget, Row>) {
            return std::vector<QWidget*>{&row};
        } else if constexpr (requires { row.widgets(); }) {
            std::vector<QWidget*> parts;
            for (QWidget* w : row.widgets()) {
                if (w) parts.push_back(w);
            }
            return parts;
        } else if constexpr (requires { row.widget(); }) {
            return std::vector<QWidget*>{row.widget()};
        }
    }

    static std::vector<QWidget*> flatParts(const std::vector<Row*>& rows) {
        std::vector<QWidget*> out;
        for (Row* row : rows) {
            for (QWidget* w : partsOf(*row)) out.push_back(w);
        }
        return out;
    }

    static void setShown(Row& row, bool shown) {
        if constexpr (std::is_base_of_v<QWidget, Row>) {
            // Shown at once, not at the layout's next turn, so readers see a new row straight away.
            if (row.isHidden() == shown) row.setVisible(shown);
        } else if constexpr (requires { row.setVisible(shown); }) {
            row.setVisible(shown);
        } else {
            for (QWidget* widget : partsOf(row)) {
                if (widget->isHidden() == shown) widget->setVisible(shown);
            }
        }
    }

    std::vector<Row*> rows_;
    // Deleted through a function made where Row is complete, so a header may hold a pool of a
    // row it only declares.
    std::vector<std::unique_ptr<Row, void (*)(Row*)>> owned_;
    std::size_t shown_ = 0;
    std::vector<RowKey> keys_;    // the shown rows' items, for a keyed list
    std::vector<RowKey> listed_;  // the same in the list's order
    // Shown in another order than the list's while the keyboard was in it.
    bool unsorted_ = false;
    QPointer<QWidget> emptied_;
    // Made at the first order held; gone first as the pool goes.
    std::unique_ptr<QObject> focusWatch_;
};

}  // namespace heltor
