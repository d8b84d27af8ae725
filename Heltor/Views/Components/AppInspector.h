#pragma once
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/DesignButton.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Presenters/InspectorPresenter.h"
#include "Shared/HeltorTab.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace heltor {

class AppActionConfirmation;
class AppIconView;
class BigValue;
class ClickableRow;
class EmptyState;
class IconTile;
class Meter;
class SelectableText;
class TextLabel;
class UnavailableNote;

// ---- The panel -------------------------------------------------------------------------------------

// A figure on a raised rounded block: icon tile and title, a large value, a short meter and a caption.
class InspectorFigureBlock final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit InspectorFigureBlock(QWidget* parent = nullptr);
    void setFigure(const TileContent& figure);
    const TileContent& figure() const { return figure_; }
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool hidesAccessibleParts() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TileContent figure_;
    IconTile* tile_;
    TextLabel* title_;
    BigValue* value_;
    Meter* meter_;
    TextLabel* caption_;
};

// A small figure on a raised rounded block: its title in its colour over the value.
class InspectorMiniFigure final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit InspectorMiniFigure(QWidget* parent = nullptr);
    void setFigure(const InspectorMini& figure);
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool hidesAccessibleParts() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitValue();

    InspectorMini figure_;
    TextLabel* title_;
    TextLabel* value_;
};

// The header's round close button.
class InspectorCloseButton final : public DesignButton, public AccessibleContent {
    Q_OBJECT
public:
    explicit InspectorCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    bool pressAccessibly() override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// One app in depth, beside a screen: its figures, its memory and CPU over the last two hours, its
// processes with the detail of one, and what can be done with it. It follows the hub: every scan
// and reading redraws it; an app that has gone leaves its name and a note. Quit, force quit and
// stop go through the panel's own confirmation. Made only by InspectorHost.
class AppInspector final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kMaxProcessRows = kInspectorProcessRows;

    AppInspector(const ScreenContext& context, std::string appID, QWidget* parent = nullptr);

    const std::string& appID() const { return appID_; }
    // Another app in the same panel: the process selection starts afresh.
    void setAppID(std::string appID);
    std::optional<int32_t> selectedPID() const { return selectedPID_; }
    // As a click on the process's row does: selects it, or closes its card when it was selected.
    void toggleProcess(int32_t pid);
    const InspectorContent& content() const { return content_; }
    // A layer over the screen, named by the app it shows: a screen reader says that name, and only
    // it, as the focus comes into the panel (a pane it reads with every label inside).
    QAccessible::Role accessibleRole() const override { return QAccessible::LayeredPane; }
    AppActionConfirmation* confirmation() const { return confirmation_; }

    // Its pieces, for tests and the host.
    TextLabel* titleLabel() const { return title_; }
    TextLabel* subtitleLabel() const { return subtitle_; }
    InspectorCloseButton* closeButton() const { return close_; }
    EmptyState* goneState() const { return gone_; }
    QWidget* sections() const { return sections_; }
    InspectorFigureBlock* memoryBlock() const { return memoryBlock_; }
    InspectorFigureBlock* cpuBlock() const { return cpuBlock_; }
    TimeSeriesChart* memoryChart() const { return memoryChart_; }
    TimeSeriesChart* cpuChart() const { return cpuChart_; }
    std::vector<ClickableRow*> visibleProcessRows() const;
    QWidget* detailCard() const { return detailCard_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* showInFilesButton() const { return showInFiles_; }
    QPushButton* quitButton() const { return quit_; }
    QPushButton* forceQuitButton() const { return forceQuit_; }
    UnavailableNote* systemNote() const { return note_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void apply();
    QWidget* buildHeader();
    QWidget* buildFigures();
    QWidget* buildTrends();
    QWidget* buildProcesses();
    QWidget* buildDetail();
    QWidget* buildActions();
    void requestQuit(bool force);
    void requestStop();

    ScreenContext context_;
    std::string appID_;
    std::optional<int32_t> selectedPID_;
    InspectorContent content_;
    AppActionConfirmation* confirmation_;

    AppIconView* icon_ = nullptr;
    TextLabel* title_ = nullptr;
    TextLabel* subtitle_ = nullptr;
    InspectorCloseButton* close_ = nullptr;
    QStackedLayout* body_ = nullptr;
    EmptyState* gone_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* sections_ = nullptr;

    InspectorFigureBlock* memoryBlock_ = nullptr;
    InspectorFigureBlock* cpuBlock_ = nullptr;
    std::array<InspectorMiniFigure*, 4> minis_{};

    TextLabel* memoryRange_ = nullptr;
    TimeSeriesChart* memoryChart_ = nullptr;
    TextLabel* growth_ = nullptr;
    TextLabel* cpuRange_ = nullptr;
    TimeSeriesChart* cpuChart_ = nullptr;
    TextLabel* trendFooter_ = nullptr;

    TextLabel* processHeading_ = nullptr;
    QVBoxLayout* processRows_ = nullptr;
    RowPool<ClickableRow> rows_;
    TextLabel* moreProcesses_ = nullptr;

    QWidget* detailCard_ = nullptr;
    TextLabel* detailName_ = nullptr;
    std::vector<std::pair<TextLabel*, SelectableText*>> detailRows_;
    SelectableText* detailPath_ = nullptr;
    QPushButton* stop_ = nullptr;

    QPushButton* showInFiles_ = nullptr;
    QWidget* quitRow_ = nullptr;
    QPushButton* quit_ = nullptr;
    QPushButton* forceQuit_ = nullptr;
    UnavailableNote* note_ = nullptr;
    TextLabel* runningFor_ = nullptr;
};

}  // namespace heltor
