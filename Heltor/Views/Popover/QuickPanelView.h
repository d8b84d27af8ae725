#pragma once
#include <QWidget>

#include <optional>
#include <unordered_map>
#include <vector>

#include "Heltor/Platform/SystemMonitorApp.h"
#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Design/DesignButton.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Shared/SystemMetrics.h"

class QScrollArea;
class QVBoxLayout;

namespace heltor {

class QuickPanelCard;

// A header button: a symbol at the panel's text scale in a 28 × 28 frame, named for assistive
// technology.
class PanelSymbolButton final : public SymbolButton {
    Q_OBJECT
public:
    PanelSymbolButton(std::string_view symbol, const QString& accessibleName, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

// A bordered push button of the large size: symbol and text on the raised fill.
class PanelPushButton final : public DesignButton {
    Q_OBJECT
public:
    PanelPushButton(const QString& text, std::string_view symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
};

// The panel's header: the logo, the name and three shortcuts. The system monitor's button shows
// once the desktop's monitor is known to be installed; looking for it never holds up the panel.
class QuickPanelHeader final : public QWidget {
    Q_OBJECT
public:
    QuickPanelHeader(const ScreenContext& context, std::shared_ptr<SystemMonitorLocator> locator,
                     QWidget* parent = nullptr);

    PanelSymbolButton* dashboardButton() const { return dashboard_; }
    PanelSymbolButton* monitorButton() const { return monitor_; }
    PanelSymbolButton* settingsButton() const { return settings_; }
    const std::optional<SystemMonitorApp>& systemMonitor() const { return systemMonitor_; }

private:
    void setSystemMonitor(std::optional<SystemMonitorApp> app);

    PanelSymbolButton* dashboard_;
    PanelSymbolButton* monitor_;
    PanelSymbolButton* settings_;
    std::optional<SystemMonitorApp> systemMonitor_;
};

// The quick panel's content: header, one card per visible section in the user's order, and the
// footer, in a column that scrolls without a scroll bar. It hands the panel's glass and text
// settings to everything inside it (nothing else reads them) and follows the hub: a new reading,
// a section switched or moved, a style changed, the appearance flipped.
class QuickPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    // `locator` finds the system monitor; the application's own when none is given.
    explicit QuickPanelView(const ScreenContext& context, std::shared_ptr<SystemMonitorLocator> locator = nullptr,
                            QWidget* parent = nullptr);

    const std::vector<PopoverSection>& shownSections() const { return shown_; }
    QuickPanelCard* card(PopoverSection section) const;
    QuickPanelHeader* header() const { return header_; }
    PanelPushButton* openButton() const { return open_; }
    PanelPushButton* quitButton() const { return quit_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The height the whole column needs, header to footer.
    int contentHeight() const;

protected:
    bool event(QEvent* event) override;

private:
    void applyStyle();
    void arrangeSections();
    void refreshCards();

    ScreenContext context_;
    QScrollArea* scroll_;
    QWidget* column_;
    QuickPanelHeader* header_;
    QVBoxLayout* cardsLayout_;
    PanelPushButton* open_;
    PanelPushButton* quit_;
    std::vector<PopoverSection> shown_;
    std::unordered_map<PopoverSection, QuickPanelCard*> cards_;
    bool applyingStyle_ = false;
};

}  // namespace heltor
