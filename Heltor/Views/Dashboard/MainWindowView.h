#pragma once
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/DesignButton.h"
#include "Shared/HeltorTab.h"
#include "Shared/SystemMetrics.h"

class QMenu;
class QVBoxLayout;

namespace heltor {

class AppState;
class SpringAnimation;
class StatusFooter;
class SymbolButton;
class TextLabel;
class ToolbarSearchField;

// The top bar's second line: the processor, its cores and the memory, or that the first reading
// is still to come.
QString hardwareLine(const SystemMetrics& metrics);

// One primary tab of the strip: its symbol, and its title while selected. A page tab for
// assistive technology, named by its title.
class TabButton final : public DesignButton, public AccessibleContent {
    Q_OBJECT
public:
    explicit TabButton(HeltorTab tab, QWidget* parent = nullptr);
    HeltorTab tab() const { return tab_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void updateAccessibleState(QAccessible::State& state) const override { state.selected = selected_; }
    bool pressAccessibly() override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HeltorTab tab_;
    bool selected_ = false;
};

// The strip's last item: a menu of the sections that have no button (Sound, Bluetooth). Its face
// is the selected one's symbol while one of them is selected.
class MoreSectionsButton final : public DesignButton, public AccessibleContent {
    Q_OBJECT
public:
    explicit MoreSectionsButton(QWidget* parent = nullptr);
    ~MoreSectionsButton() override;
    void setSelectedTab(HeltorTab tab);
    QMenu* menu() const { return menu_; }
    void showMenu();

    QSize sizeHint() const override { return {30, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::ButtonMenu; }
    bool pressAccessibly() override;

signals:
    void chosen(HeltorTab tab);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintMenuIcons();
    void openMenu(bool fromKeyboard);
    // Tells a screen reader the focus is back on the button once its window has the keyboard again.
    void tellFocusBack();

    QMenu* menu_;
    QMetaObject::Connection windowBack_;
    std::string symbol_ = "ellipsis";
    bool choosing_ = false;  // a choice from the menu, which tells the button as it closes
};

// The capsule that holds the tab buttons, and the tinted capsule behind the selected one, which
// glides to its new button when the selection changes under animation.
class TabStrip final : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);
    const std::vector<TabButton*>& buttons() const { return buttons_; }
    MoreSectionsButton* moreButton() const { return more_; }
    TabButton* button(HeltorTab tab) const;
    void select(HeltorTab tab, bool animated);
    // Where the selection capsule is drawn now; empty while no primary tab is selected.
    QRectF selectionRect() const { return selection_; }
    bool isGliding() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF targetRect() const;

    std::vector<TabButton*> buttons_;
    MoreSectionsButton* more_;
    HeltorTab selected_ = HeltorTab::overview;
    QRectF selection_;
    QRectF glideFrom_;
    QColor glideFromTint_;
    SpringAnimation* glide_;
};

// The bar along the top of the main window. Its empty parts move the window (the desktop's own
// move, so it works on X11 and Wayland alike), and a double click there maximizes or restores it.
class TopBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    explicit TopBar(QWidget* parent = nullptr);
    void toggleMaximized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::optional<QPointF> pressedAt_;
};

// The main window's content: the top bar with the tab strip, search field and Settings, the
// selected tab's screen, and the status footer. The hub's selected tab alone decides the screen;
// every change of it destroys the old screen and makes the new one from scratch. A change made
// from the screen or the footer (a tile, a link, a shortcut pressed there) hands the focus to the
// selected tab, which names the screen now shown and leads into it.
class MainWindowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 940;
    static constexpr int kMinimumHeight = 640;

    explicit MainWindowView(const ScreenContext& context, QWidget* parent = nullptr);

    // Selects a tab as the strip does: with the spring and cross-fade unless motion is reduced.
    void select(HeltorTab tab);

    QWidget* screen() const { return screen_; }
    TabStrip* tabStrip() const { return strip_; }
    TopBar* topBar() const { return topBar_; }
    ToolbarSearchField* searchField() const { return search_; }
    SymbolButton* settingsButton() const { return settings_; }
    TextLabel* hardwareLabel() const { return hardware_; }
    StatusFooter* footer() const { return footer_; }
    // The fading picture of the screen just replaced, while it fades.
    QWidget* crossFade() const { return crossFade_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showSelectedTab();
    // A tab change made from the screen or the footer puts the focus on the tab's control, and so
    // does a tab's shortcut from anywhere in the window (`wherever`).
    void focusTab(HeltorTab tab, bool wherever = false);
    void installShortcuts();
    void updateHardwareLine();
    void updateSearchField();

    ScreenContext context_;
    TopBar* topBar_;
    TextLabel* hardware_;
    TabStrip* strip_;
    ToolbarSearchField* search_;
    SymbolButton* settings_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    StatusFooter* footer_;
    QWidget* screen_ = nullptr;
    // The screen last taken off, hidden, until the next change.
    QPointer<QWidget> leaving_;
    QPointer<QWidget> crossFade_;
    bool animateNext_ = false;
};

}  // namespace heltor
