#pragma once
#include <QWidget>

#include <cstdint>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/MemoryPresenter.h"
#include "Heltor/Views/Dashboard/MetricScreen.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/RowPool.h"

namespace heltor {

class FigureElement;
class LegendDot;
class TextLabel;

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
    std::vector<FigureElement*> rows() const;
    TextLabel* note() const { return note_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct TypeRow {
        FigureElement* figure;
        LegendDot* dot;
        TextLabel* bytes;
        TextLabel* share;
        QWidget* widget() const;
    };

    MemoryTypeBar* bar_;
    QWidget* rowsBlock_;
    RowPool<TypeRow> rows_;
    TextLabel* note_;
};

// The Memory tab: memory in use now and lately, its division by type, the pressure, what is
// free, the swap in use and the app holding the most, above the app table sorted by memory.
// Its side panel: MemoryTypePanel.
const MetricScreenDescription& memoryScreen();

QWidget* makeMemoryScreen(const ScreenContext& context);

}  // namespace heltor
