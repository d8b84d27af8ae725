#pragma once
#include <QTabBar>
#include <QTabWidget>

#include <string_view>

namespace heltor {

// The Settings window's page tabs as a toolbar of items: each tab is its symbol above its title,
// so seven of them fit the window's width, spread over it. The chosen one sits on a raised fill
// with its symbol in the accent colour. Assistive technology reads Qt's tab list as usual.
class PaneTabBar final : public QTabBar {
    Q_OBJECT
public:
    explicit PaneTabBar(QWidget* parent = nullptr);

    // The tab's symbol (a Symbols name), drawn above its title.
    void setTabSymbol(int index, std::string_view symbol);
    // The width of the tabs side by side at their own sizes, each whole.
    int naturalWidth() const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return naturalTabSize(index); }
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Symbol above title with their padding.
    QSize naturalTabSize(int index) const;

    int hovered_ = -1;
};

// A tab widget with the toolbar tabs above its panes.
class PaneTabs final : public QTabWidget {
    Q_OBJECT
public:
    explicit PaneTabs(QWidget* parent = nullptr);

    void addPane(QWidget* pane, std::string_view symbol, const QString& title);
    // The width the tabs need side by side, each whole.
    int tabsWidth() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    PaneTabBar* bar_;
};

}  // namespace heltor
