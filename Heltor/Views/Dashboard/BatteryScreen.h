#pragma once
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

#include "Heltor/App/State/ScreenContext.h"
#include "Heltor/Platform/PowerAssertions.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

class QVBoxLayout;

namespace heltor {

class EmptyState;
class TextLabel;

// The hero panel without a battery: a symbol, a title and a message instead of the chart.
struct NoBatteryContent {
    std::string symbol;
    QString title;
    QString message;
    bool operator==(const NoBatteryContent&) const = default;
};

// Everything the Battery tab shows above its table, from the latest reading, scan and history.
struct BatteryScreenContent {
    std::optional<HeroContent> hero;  // none without a battery: `noBattery` instead
    NoBatteryContent noBattery;
    std::vector<TileContent> tiles;
    QString tableNote;
};

BatteryScreenContent presentBatteryScreen(const SystemMetrics& metrics, const std::vector<AppGroup>& groups,
                                          const MetricHistory& chargeHistory);

// The side panel's texts and rows, from the assertions last read.
struct AssertionRowContent {
    QString name;
    QString kind;
    QString reason;  // the row's tooltip
    bool operator==(const AssertionRowContent&) const = default;
};

struct AssertionsContent {
    QString title;                          // "Keeping This Computer Awake"
    std::vector<AssertionRowContent> rows;  // the first five; none: `empty` is shown
    QString empty;
    QString source;  // what the list is read from

    static constexpr std::size_t kShownRows = 5;
};

AssertionsContent presentAssertions(const std::vector<PowerAssertion>& assertions);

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

    const std::vector<AssertionRow*>& rows() const { return rows_; }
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
    std::vector<AssertionRow*> rows_;
    TextLabel* empty_;
    TextLabel* source_;
};

// The Battery tab: the charge now and lately with the charging state, the power in or out, the
// battery's capacity, cycles and temperature, the locks keeping the computer awake and the app
// using the most energy, above the app table in energy order.
class BatteryScreen final : public QWidget {
    Q_OBJECT
public:
    explicit BatteryScreen(const ScreenContext& context, QWidget* parent = nullptr);

    MetricScreenLayout* page() const { return page_; }
    AssertionsPanel* assertions() const { return assertions_; }
    // The hero panel's placeholder while there is no battery; null while the hero shows one.
    EmptyState* noBattery() const;
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    void scheduleRefresh();
    void apply(const BatteryScreenContent& content);

    ScreenContext context_;
    AssertionsPanel* assertions_;
    MetricScreenLayout* page_;
    bool refreshPending_ = false;
};

QWidget* makeBatteryScreen(const ScreenContext& context);

}  // namespace heltor
