#pragma once
#include <functional>
#include <optional>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "Heltor/Views/Design/Accessibility.h"

class QScreen;

namespace heltor {

// The quick panel's window: frameless, 300 wide, glass where a compositor runs (the popover
// material, translucent, rounded), else opaque; placed at the tray item when its place is known,
// else near the pointer. Its content is made each time it opens and deleted when it closes.
// It behaves as a popup (it closes on a click elsewhere, when it loses focus, and on Escape) but
// is a transient tool window, out of the taskbar: Qt leaves popup windows out of the
// application's windows that a screen reader is shown.
class QuickPanelHost final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr double kCornerRadius = 10;
    static constexpr int kHeightWithoutScreen = 704;

    // The panel's height for a screen's visible height: 96 less, within 480…720; 704 without one.
    static int panelHeight(std::optional<int> visibleHeight);
    // Where a panel of `size` goes for an anchor (the tray item, or the pointer as a point) on a
    // screen's visible area: centred under the anchor, above it when the anchor sits in the lower
    // half, kept inside the area.
    static QRect placement(const QRect& anchor, const QRect& available, const QSize& size);

    using ContentFactory = std::function<QWidget*()>;

    explicit QuickPanelHost(QWidget* parent = nullptr);
    ~QuickPanelHost() override;

    void setContentFactory(ContentFactory factory) { contentFactory_ = std::move(factory); }

    // Opens the panel at `anchor` (global coordinates; an empty rectangle: the pointer).
    void open(const QRect& anchor);
    bool isOpen() const { return isVisible(); }
    QWidget* content() const { return content_; }
    // A window named "Vexlor" for assistive technology.
    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ContentFactory contentFactory_;
    QPointer<QWidget> content_;
    bool wasActive_ = false;
};

}  // namespace heltor
