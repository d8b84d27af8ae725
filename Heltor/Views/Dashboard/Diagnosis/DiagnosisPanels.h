#pragma once
#include <QMessageBox>
#include <QPointer>

#include <span>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/DiagnosisPresenters.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/RowPool.h"

class QPushButton;

namespace heltor {

class AppState;

// What the computer's usual load has been learnt to be: the median CPU and memory use and the
// number of readings behind them, or how far learning has come.
class BaselinePanel final : public Panel {
    Q_OBJECT
public:
    explicit BaselinePanel(AppState& state, QWidget* parent = nullptr);
    void refresh();
    const BaselineView& view() const { return view_; }

private:
    AppState& state_;
    BaselineView view_;
    bool shownOnce_ = false;
    PanelTitle* title_;
    QWidget* stats_;
    std::vector<std::pair<TextLabel*, TextLabel*>> statLabels_;
    Meter* meter_;
    TextLabel* note_;
};

// One measured cache folder: its name and allocated size; the full path as its tooltip.
class CacheRow final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit CacheRow(QWidget* parent = nullptr);
    void setView(const CacheRowView& view);
    const CacheRowView& view() const { return view_; }
    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
    QString accessibleValueText() const override { return view_.size; }
    bool hidesAccessibleParts() const override { return true; }

private:
    CacheRowView view_;
    TextLabel* label_;
    TextLabel* size_;
};

// The developer caches: measured only when asked (it reads every file), and moved to the Trash
// after a confirmation. Measuring and moving run off the main thread, never at the same time;
// what they bring back after the screen is gone is dropped.
class CachesPanel final : public Panel {
    Q_OBJECT
public:
    explicit CachesPanel(const ScreenContext& context, QWidget* parent = nullptr);

    void measure();
    // Opens the confirmation; its destructive button moves the measured folders.
    void askToMove();
    // What the confirmation's button does.
    void moveToTrash();

    const CachesState& cachesState() const { return state_; }
    const CachesView& view() const { return view_; }
    QPushButton* measureButton() const { return measure_; }
    QPushButton* moveButton() const { return move_; }
    QMessageBox* confirmation() const { return confirmation_; }
    std::span<CacheRow* const> rows() const { return rows_.rows(); }

private:
    void refresh();

    ScreenContext context_;
    CachesState state_;
    CachesView view_;
    bool shownOnce_ = false;
    TextLabel* intro_;
    RowList* list_;
    RowPool<CacheRow> rows_;
    QPushButton* move_;
    TextLabel* rebuildNote_;
    TextLabel* nothingFound_;
    QPushButton* measure_;
    TextLabel* message_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace heltor
