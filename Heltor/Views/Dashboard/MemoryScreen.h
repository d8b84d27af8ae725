#pragma once
#include <QWidget>

#include <cstdint>
#include <vector>

#include "Heltor/App/State/ScreenContext.h"
#include "Heltor/Views/Dashboard/MetricScreenLayout.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Shared/MetricSnapshot.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class FigureElement;
class TextLabel;

// One kind of memory in the "By Type" panel.
struct MemoryTypeEntry {
    QString name;
    uint64_t bytes = 0;
    QColor color;
    QString bytesText;  // "4.2 GB"
    QString shareText;  // "26%": the share of the installed memory, cut toward zero
    bool operator==(const MemoryTypeEntry&) const = default;
};

struct MemoryTypesContent {
    std::vector<MemoryTypeEntry> entries;
    double total = 1;  // the reference for the shares: the installed memory, at least 1
    bool operator==(const MemoryTypesContent&) const = default;
};

// Everything the Memory tab shows above its table, from the latest reading, scan and histories.
struct MemoryScreenContent {
    HeroContent hero;
    std::vector<TileContent> tiles;
    MemoryTypesContent types;
};

MemoryScreenContent presentMemoryScreen(const MemoryMetrics& memory, const std::vector<AppGroup>& groups,
                                        const MetricHistory& usedHistory, const MetricHistory& swapHistory);

// The segments of the stacked bar in a bar `width` wide, in entry order: each as wide as its
// share less the 2-point gap (never below 0), 2 points apart from the leading edge. They may run
// past the bar's end when the types add up to more than the total; the bar clips them.
std::vector<QRectF> memoryTypeSegments(const MemoryTypesContent& types, double width, double height);

// The stacked bar of the memory types on the track, clipped to a capsule.
class MemoryTypeBar final : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    explicit MemoryTypeBar(QWidget* parent = nullptr);
    void setTypes(const MemoryTypesContent& types);
    const MemoryTypesContent& types() const { return types_; }

    QSize sizeHint() const override { return {200, 8}; }
    QSize minimumSizeHint() const override { return {20, 8}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }
    QString accessibleValueText() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MemoryTypesContent types_;
};

// The side panel of the Memory tab: how the installed memory divides into app, wired and
// compressed memory and cached files.
class MemoryTypePanel final : public QWidget {
    Q_OBJECT
public:
    explicit MemoryTypePanel(QWidget* parent = nullptr);
    void setContent(const MemoryTypesContent& types);
    MemoryTypeBar* bar() const { return bar_; }
    // One element per type, named by the type, valued "<bytes>, <share>".
    const std::vector<FigureElement*>& rows() const { return rows_; }
    TextLabel* note() const { return note_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildRows(const MemoryTypesContent& types);

    MemoryTypeBar* bar_;
    QWidget* rowsBlock_;
    std::vector<FigureElement*> rows_;
    std::vector<TextLabel*> bytes_;
    std::vector<TextLabel*> shares_;
    TextLabel* note_;
};

// The Memory tab: memory in use now and lately, its division by type, the pressure, what is
// free, the swap in use and the app holding the most, above the app table sorted by memory.
class MemoryScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MemoryScreen(const ScreenContext& context, QWidget* parent = nullptr);

    MetricScreenLayout* page() const { return page_; }
    MemoryTypePanel* types() const { return types_; }
    // Applies the hub's latest values now (updates otherwise wait for the event loop, once per turn).
    void refresh();

private:
    void scheduleRefresh();

    ScreenContext context_;
    MemoryTypePanel* types_;
    MetricScreenLayout* page_;
    bool refreshPending_ = false;
};

QWidget* makeMemoryScreen(const ScreenContext& context);

}  // namespace heltor
