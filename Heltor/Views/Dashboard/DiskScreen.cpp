/*
 * Builds the startup disk panel and the description that plugs it into the shared metric screen.
 * The constructor lays out a meter, three captioned figures and a note once; setContent then only
 * replaces values in those widgets. Data comes from the description's present function, which
 * turns readings and app groups into one content object, gives its startup part to the panel and
 * returns the hero and tiles. A palette change replaces the dot of the free space, whose colour
 * was read when it was made.
 */
#include "Heltor/Views/Dashboard/DiskScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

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

// ---- StartupDiskPanel ---------------------------------------------------------------------------

StartupDiskPanel::Column StartupDiskPanel::makeColumn(QWidget* label, const QString& name, Qt::Alignment alignment) {
    // Label and figure end up as children of the element, because its layout reparents what is
    // added to it. The returned Column only points at them, so it can be copied freely.
    Column c;
    c.element = new FigureElement(name);
    auto* stack = new QVBoxLayout(c.element);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    c.figure = new TextLabel;
    // Digits of equal width keep the figure from shifting sideways when its value changes.
    c.figure->setFont(withMonospacedDigits(systemFont(14, FontWeight::semibold)));
    c.figure->setAlignment(alignment | Qt::AlignVCenter);
    stack->addWidget(label, 0, alignment);
    stack->addWidget(c.figure, 0, alignment);
    return c;
}

StartupDiskPanel::StartupDiskPanel(QWidget* parent)
    : QWidget(parent),
      meter_(new Meter(0, Theme::tint(HeltorTab::disk), 8)),
      // Free space is df's available: the blocks the file system reserves for root are in
      // neither the available space nor the total.
      note_(new TextLabel(QStringLiteral("'Available' is what your account can still write; the reserve the file system "
                                         "keeps for the system is left out of the total, so the total is smaller than "
                                         "the disk's size."))) {
    const QColor tint = Theme::tint(HeltorTab::disk);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new PanelTitle(QStringLiteral("Startup Disk"), "internaldrive", tint));
    meter_->setAccessibleName(QStringLiteral("Used"));
    meter_->setSpokenRule(StartupDiskContent::kFullRule);
    column->addWidget(meter_);

    auto* fullLabel = new TextLabel(QStringLiteral("Full"));
    fullLabel->setFont(systemFont(11));
    fullLabel->setInk(Hierarchy::secondary);
    used_ = makeColumn(new LegendDot(tint, QStringLiteral("Used")), QStringLiteral("Used"), Qt::AlignLeft);
    // The free part of the meter is its track, whose colour follows the appearance.
    availableDot_ = new LegendDot(Theme::track(this), QStringLiteral("Available"));
    available_ = makeColumn(availableDot_, QStringLiteral("Available"), Qt::AlignLeft);
    full_ = makeColumn(fullLabel, QStringLiteral("Full"), Qt::AlignRight);
    // Two equal stretches share the spare width, so the gaps on both sides of Available match;
    // with 100 pixels to spare each gap grows by 50.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(used_.element, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(available_.element, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(full_.element, 0, Qt::AlignVCenter);
    column->addLayout(row);
    note_->setFont(systemFont(9.5));
    note_->setInk(Hierarchy::tertiary);
    note_->setMaximumLines(0);
    column->addWidget(note_);
    column->addStretch(1);
}

void StartupDiskPanel::setContent(const StartupDiskContent& content) {
    meter_->setValue(content.usageRatio);
    // Each figure is written twice, to the label for the eye and to the element for its accessible
    // name. Both must get the same text, or a screen reader would say something other than what is
    // shown.
    used_.figure->setText(content.used);
    used_.element->setFigure(content.used);
    available_.figure->setText(content.available);
    available_.element->setFigure(content.available);
    full_.figure->setText(content.full);
    full_.element->setFigure(content.full);
}

void StartupDiskPanel::changeEvent(QEvent* event) {
    // The pointers are tested because a palette change may arrive before the constructor has made
    // the dot and its column.
    if (event->type() == QEvent::PaletteChange && availableDot_ && available_.element) {
        auto* dot = new LegendDot(Theme::track(this), QStringLiteral("Available"));
        // replaceWidget hands back the old layout item, which the caller must delete. The old dot
        // is not deleted with that item, so it goes separately, and only then is the pointer moved
        // to the new one.
        delete available_.element->layout()->replaceWidget(availableDot_, dot);
        delete availableDot_;
        availableDot_ = dot;
    }
    QWidget::changeEvent(event);
}

void StartupDiskPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

// ---- The Disk tab -------------------------------------------------------------------------------

const MetricScreenDescription& diskScreen() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const MetricScreenDescription description = [] {
        MetricScreenDescription d;
        d.tab = HeltorTab::disk;
        d.name = "DiskScreen";
        d.makeSide = [](const ScreenContext&) -> QWidget* { return new StartupDiskPanel; };
        d.present = [](const ScreenContext& context, QWidget& side) {
            const Readings& r = context.readings;
            DiskScreenContent c = presentDiskScreen(r.metrics().disk, context.processes.appGroups(),
                                                    r.history(ShortHistory::diskRead), r.history(ShortHistory::diskWrite));
            // The cast holds because side is the widget that makeSide above created; change the
            // type in both places together.
            static_cast<StartupDiskPanel&>(side).setContent(c.startup);
            return MetricPageContent{std::move(c.hero), {}, std::move(c.tiles), std::nullopt};
        };
        return d;
    }();
    return description;
}

QWidget* makeDiskScreen(const ScreenContext& context) { return makeMetricScreen(context, diskScreen()); }

}  // namespace heltor
