#include "Heltor/Views/Dashboard/MemoryScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/Processes.h"
#include "Heltor/State/Readings.h"
#include "Heltor/Views/Dashboard/FigureElement.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/Numeric.h"
#include "Shared/Percent.h"

namespace heltor {

namespace {
constexpr double kBarHeight = 8;
}  // namespace

// ---- MemoryTypeBar ------------------------------------------------------------------------------

MemoryTypeBar::MemoryTypeBar(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    setAccessibleName(QStringLiteral("By Type"));
    setFixedHeight(static_cast<int>(kBarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryTypeBar::setTypes(const MemoryTypesContent& types) {
    if (types == types_) return;
    types_ = types;
    update();
    announceValueChange(this);
}

QString MemoryTypeBar::accessibleValueText() const {
    QStringList parts;
    for (const MemoryTypeEntry& e : types_.entries) parts << e.name + u' ' + e.shareText;
    return parts.join(QStringLiteral(", "));
}

void MemoryTypeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), height());
    QPainterPath capsule;
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    // The bar lies on the panel: the track as the opaque colour it gives there fills faster.
    p.fillPath(capsule, opaqueOver(Theme::track(this), Theme::panel(this)));
    const std::vector<QRectF> segments = memoryTypeSegments(types_, bar.width(), bar.height());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].width() <= 0 || segments[i].left() >= bar.right()) continue;
        QPainterPath segment;
        segment.addRect(segments[i]);
        p.fillPath(capsule.intersected(segment), types_.entries[i].color);
    }
}

// ---- MemoryTypePanel ----------------------------------------------------------------------------

MemoryTypePanel::MemoryTypePanel(QWidget* parent)
    : QWidget(parent),
      bar_(new MemoryTypeBar),
      rowsBlock_(new QWidget),
      note_(new TextLabel(QStringLiteral("Cached files can be reclaimed at any time and are not part of Used."))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(9);
    column->addWidget(new PanelTitle(QStringLiteral("By Type"), "square.stack", Theme::tint(HeltorTab::memory)));
    column->addWidget(bar_);
    auto* rows = new QVBoxLayout(rowsBlock_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(9);
    column->addWidget(rowsBlock_);
    note_->setFont(systemFont(9.5));
    note_->setInk(Hierarchy::tertiary);
    note_->setMaximumLines(0);
    column->addWidget(note_);
    column->addStretch(1);
}

void MemoryTypePanel::buildRows(const MemoryTypesContent& types) {
    for (FigureElement* row : rows_) delete row;
    rows_.clear();
    bytes_.clear();
    shares_.clear();
    auto* rows = static_cast<QVBoxLayout*>(rowsBlock_->layout());
    for (const MemoryTypeEntry& e : types.entries) {
        auto* row = new FigureElement(e.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new LegendDot(e.color, e.name), 0, Qt::AlignVCenter);
        line->addStretch(1);
        auto* bytes = new TextLabel;
        bytes->setFont(withMonospacedDigits(systemFont(11.5, FontWeight::semibold)));
        line->addWidget(bytes, 0, Qt::AlignVCenter);
        auto* share = new TextLabel;
        share->setFont(systemFont(10.5));
        share->setInk(Hierarchy::secondary);
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        share->setFixedWidth(30);
        line->addWidget(share, 0, Qt::AlignVCenter);
        rows->addWidget(row);
        rows_.push_back(row);
        bytes_.push_back(bytes);
        shares_.push_back(share);
    }
}

void MemoryTypePanel::setContent(const MemoryTypesContent& types) {
    // The names and colours are fixed: the rows are made once and refilled afterwards.
    bool sameRows = types.entries.size() == rows_.size();
    for (std::size_t i = 0; sameRows && i < rows_.size(); ++i) sameRows = rows_[i]->accessibleName() == types.entries[i].name;
    if (!sameRows) buildRows(types);
    for (std::size_t i = 0; i < types.entries.size(); ++i) {
        const MemoryTypeEntry& e = types.entries[i];
        bytes_[i]->setText(e.bytesText);
        shares_[i]->setText(e.shareText);
        rows_[i]->setValueText(e.bytesText + QStringLiteral(", ") + e.shareText);
    }
    bar_->setTypes(types);
}

void MemoryTypePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- The Memory tab -----------------------------------------------------------------------------

const MetricScreenDescription& memoryScreen() {
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::memory;
        d.name = "MemoryScreen";
        d.makeSide = [](const ScreenContext&) -> QWidget* { return new MemoryTypePanel; };
        d.present = [](const ScreenContext& context, QWidget& side) {
            const Readings& r = context.readings;
            MemoryScreenContent c = presentMemoryScreen(r.metrics().memory, context.processes.appGroups(),
                                                        r.history(ShortHistory::memoryUsed), r.history(ShortHistory::swap));
            static_cast<MemoryTypePanel&>(side).setContent(c.types);
            return MetricPageContent{std::move(c.hero), {}, std::move(c.tiles), std::nullopt};
        };
        return d;
    }();
    return description;
}

QWidget* makeMemoryScreen(const ScreenContext& context) { return makeMetricScreen(context, memoryScreen()); }

}  // namespace heltor
