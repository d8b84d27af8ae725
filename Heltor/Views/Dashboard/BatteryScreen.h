#pragma once
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "Heltor/Platform/PowerAssertions.h"
#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/BatteryPresenter.h"
#include "Heltor/Views/Dashboard/MetricScreen.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/RowPool.h"

class QVBoxLayout;

namespace heltor {

class EmptyState;
class TextLabel;

// One lock of the list: the process's name, then what the lock does; the reason on hover.
class AssertionRow final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit AssertionRow(QWidget* parent = nullptr);
    void setContent(const AssertionRowContent& content);
    const AssertionRowContent& content() const { return content_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }
    QString accessibleValueText() const override { return content_.kind; }
    bool hidesAccessibleParts() const override { return true; }

private:
    AssertionRowContent content_;
    TextLabel* name_;
    TextLabel* kind_;
};

// The side panel of the Battery tab: the locks keeping the computer or its display awake, read
// at once when the panel comes on screen and every 10 s while it stays there. Reads never wait:
// the list is set when the source answers, and an answer that comes after the panel was hidden
// or destroyed is dropped.
class AssertionsPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{10'000};

    explicit AssertionsPanel(ScreenServices& services, QWidget* parent = nullptr);

    // Sets the list as a read would (the panel's own reads call it).
    void setAssertions(const std::vector<PowerAssertion>& assertions);
    const std::vector<PowerAssertion>& assertions() const { return assertions_; }

    std::span<AssertionRow* const> rows() const { return rows_.rows(); }
    QWidget* list() const { return list_; }
    TextLabel* emptyText() const { return empty_; }
    TextLabel* sourceNote() const { return source_; }
    const QTimer& refreshTimer() const { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void read();

    ScreenServices& services_;
    QTimer timer_;
    // Each read's answer counts only while it is the latest one asked and the panel is shown.
    uint64_t reading_ = 0;
    std::vector<PowerAssertion> assertions_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    RowPool<AssertionRow> rows_;
    TextLabel* empty_;
    TextLabel* source_;
};

// The Battery tab: the charge now and lately with the charging state, the power in or out, the
// battery's capacity, cycles and temperature, the locks keeping the computer awake and the app
// using the most energy, above the app table in energy order.
// Its side panel: AssertionsPanel.
const MetricScreenDescription& batteryScreen();

QWidget* makeBatteryScreen(const ScreenContext& context);

}  // namespace heltor
