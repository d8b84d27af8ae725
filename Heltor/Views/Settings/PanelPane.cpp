/*
 * Lays out the form for the quick panel's look and ties each control to Settings. Control runs in
 * a circle: a control's signal writes to Settings, the two change signals of Settings call
 * refresh, and refresh turns the stored values into a PanelView and puts it back into the
 * controls. The picker and the sliders are set with their signals blocked, so that the way back
 * does not write again. The pane keeps no copy of the values, so a reset also only writes to
 * Settings.
 */
#include "Heltor/Views/Settings/PanelPane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "Heltor/State/Settings.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Popover/LiquidGlassBackground.h"
#include "Heltor/Views/Settings/OrderList.h"

namespace heltor {

namespace {

// A slider position on the slider's own steps.
int snapped(const SliderRange& range, int position) {
    // A drag can stop between steps, as a slider's step only governs keys and the wheel. The
    // position is counted in steps from the minimum and rounded: with a minimum of 0 and a step of
    // 5, 52 is 10.4 steps and gives 50, while 53 is 10.6 steps and gives 55. The step must not be
    // zero.
    const double steps = std::round(static_cast<double>(position - range.minimum) / range.step);
    // Rounding can pass the end when the range is not a whole number of steps: from 0 to 10 by 4,
    // position 10 is 2.5 steps, rounds to 3 and gives 12, which the clamp takes back to 10.
    return std::clamp(range.minimum + static_cast<int>(steps) * range.step, range.minimum, range.maximum);
}

// A slider between two symbols (either may be left out) and its percentage, 36 points wide.
QWidget* sliderRow(QSlider* slider, TextLabel* percent, std::string_view before, const Ink& beforeInk,
                   std::string_view after, const Ink& afterInk) {
    // The row starts without a parent and gets one when the caller adds it to a section. Adding
    // the slider and the percentage to its layout makes them the row's children.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!before.empty() && Symbols::exists(before)) layout->addWidget(new SymbolView(before, 10, beforeInk, row));
    layout->addWidget(slider, 1);
    if (!after.empty() && Symbols::exists(after)) layout->addWidget(new SymbolView(after, 10, afterInk, row));
    percent->setFont(systemFont(11, FontWeight::regular, FontDesign::monospaced));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the slider's end still while the number of digits changes during a drag.
    percent->setFixedWidth(36);
    layout->addWidget(percent);
    return row;
}

// Moves the slider without its valueChanged signal, whose handler would write the snapped position
// back: a stored value between two steps would be changed just by showing it. The handle is still
// redrawn, since blocking only holds back signals. The value text follows outside the block and is
// announced only if it differs from the last one.
void showPosition(FormSlider* slider, int position, const std::string& valueText) {
    {
        const QSignalBlocker block(slider);
        slider->setValue(position);
    }
    slider->setValueText(QString::fromStdString(valueText));
}

}  // namespace

// The tint over the preview's glass: black in the dark appearance, white in the light one.
class GlassPreviewTint final : public QWidget {
public:
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), GlassPreview::cornerRadius, GlassPreview::cornerRadius);
        // Chosen at each paint, so a repaint after a change of appearance picks up the other
        // colour.
        const QColor base = Theme::appearanceOf(this) == Appearance::dark ? Qt::black : Qt::white;
        p.fillPath(shape, withOpacity(base, opacity));
    }
};

GlassPreview::GlassPreview(QWidget* parent) : QWidget(parent) {
    setFixedHeight(46);
    // The tint is also the content widget that holds the symbol and the texts. Children are
    // painted after their parent, so the tint lies over the glass but never over the writing.
    tint_ = new GlassPreviewTint;
    QWidget* content = tint_;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 12, 12, 12);
    if (Symbols::exists("sparkles")) row->addWidget(new SymbolView("sparkles", 16, Hierarchy::primary, content));
    row->addWidget(makeText(written("Glass Preview"), 12, Hierarchy::primary, FontWeight::semibold, 1, content));
    row->addStretch(1);
    style_ = makeText({}, 11, Hierarchy::secondary, FontWeight::regular, 1, content);
    style_->setFont(systemFont(11, FontWeight::regular, FontDesign::monospaced));
    row->addWidget(style_);
    glass_ = new LiquidGlassBackground(GlassVariant::defaultVariant(), cornerRadius, content, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(glass_);
    setAccessibleName(written("Glass Preview"));
}

void GlassPreview::setStyle(GlassVariant variant, double opacity, const QString& styleText) {
    glass_->glass()->setVariant(variant);
    style_->setText(styleText);
    // The opacity is a plain field, so nothing is redrawn unless update() is called; an equal
    // value saves the repaint.
    if (opacity != tint_->opacity) {
        tint_->opacity = opacity;
        tint_->update();
    }
}

double GlassPreview::tintOpacity() const { return tint_->opacity; }

PanelPane::PanelPane(Settings& settings, QWidget* parent) : FormPage(parent), settings_(settings) {
    FormSection* glass = addSection(written("Glass Effect"), "drop.halffull");
    QStringList variants;
    // The segments follow allCases, and the handler below turns a segment's index back into a
    // variant through the same list, so both must keep one order.
    for (const GlassVariant v : GlassVariant::allCases()) variants << QString::fromUtf8(v.label().data(), static_cast<int>(v.label().size()));
    glassStyle_ = makeSegmentedPicker(written("Glass Style"), variants);
    glass->addLabeledRow(written("Glass Style"), glassStyle_);
    opacity_ = makeSlider(written("Glass effect opacity"), kOpacitySlider.minimum, kOpacitySlider.maximum,
                          kOpacitySlider.step, written("Changes the opacity of the glass preview."));
    opacityText_ = makeText({}, 11, Hierarchy::secondary);
    glass->addLabeledRow(written("Opacity"), sliderRow(opacity_, opacityText_, {}, {}, {}, {}), true);
    preview_ = new GlassPreview;
    glass->addRow(preview_);
    auto* glassReset = makeBorderlessButton(written("Reset to Default"), "arrow.counterclockwise");
    glass->addWidgetsRow({glassReset});

    FormSection* size = addSection(written("Text Size"), "textformat.size");
    textScale_ = makeSlider(written("Text size"), kTextScaleSlider.minimum, kTextScaleSlider.maximum,
                            kTextScaleSlider.step, written("Changes the size of text in Vexlor panels."));
    textScaleText_ = makeText({}, 11, Hierarchy::secondary);
    size->addLabeledRow(written("Scale"),
                        sliderRow(textScale_, textScaleText_, "textformat.size.smaller", Hierarchy::secondary,
                                  "textformat.size.larger", Hierarchy::secondary),
                        true);

    FormSection* contrast = addSection(written("Text Contrast"), "paintbrush.pointed.fill");
    contrast_ = makeSlider(written("Text contrast"), kContrastSlider.minimum, kContrastSlider.maximum,
                           kContrastSlider.step, written("Changes the brightness of text in Vexlor panels."));
    contrastText_ = makeText({}, 11, Hierarchy::secondary);
    contrast->addLabeledRow(written("Contrast"),
                            sliderRow(contrast_, contrastText_, "circle.dotted", Hierarchy::tertiary, "circle.fill",
                                      Hierarchy::primary),
                            true);

    FormSection* order = addSection(written("Section Order"), "list.bullet");
    sections_ = new OrderList(order, this);
    auto* sectionReset = makeBorderlessButton(written("Reset to Default"), "arrow.counterclockwise");
    order->addWidgetsRow({sectionReset});
    addStretch();

    // Connected only after the controls are built: setting a slider's range can move its value and
    // emit valueChanged, which would otherwise reach Settings before the stored values had been
    // shown.
    connect(glassStyle_, &SegmentedPicker::activated, this, [this](int index) {
        const auto all = GlassVariant::allCases();
        if (index >= 0 && index < static_cast<int>(all.size())) settings_.setGlassVariant(all[static_cast<std::size_t>(index)]);
    });
    // A drag writes every step it passes.
    connect(opacity_, &QSlider::valueChanged, this, [this](int position) {
        settings_.setGlassOpacity(sliderValue(snapped(kOpacitySlider, position)));
    });
    connect(textScale_, &QSlider::valueChanged, this, [this](int position) {
        settings_.setTextScale(sliderValue(snapped(kTextScaleSlider, position)));
    });
    connect(contrast_, &QSlider::valueChanged, this, [this](int position) {
        settings_.setTextColorBrightness(sliderValue(snapped(kContrastSlider, position)));
    });
    connect(glassReset, &QPushButton::clicked, this, [this, glassReset] {
        resetGlass();
        tellResult(glassReset, written("Glass effect reset to default"));
    });
    connect(sectionReset, &QPushButton::clicked, this, [this, sectionReset] {
        resetSections();
        tellResult(sectionReset, written("Sections reset to default"));
    });
    connect(sections_, &OrderList::toggled, this, [this](int index, bool on) {
        // The index is a row's place in the stored order, so the rows given to the list must stand
        // in that order. An index outside it is ignored.
        const auto& order = settings_.sectionOrder();
        if (index < 0 || index >= static_cast<int>(order.size())) return;
        settings_.setSectionOn(order[static_cast<std::size_t>(index)], on);
    });
    connect(sections_, &OrderList::moveRequested, this, &PanelPane::moveSection);
    connect(&settings_, &Settings::styleSettingsChanged, this, &PanelPane::refresh);
    connect(&settings_, &Settings::sectionSettingsChanged, this, &PanelPane::refresh);
    // The percentages and the preview's style text were made empty; this first call fills them and
    // sets the controls to the stored values.
    refresh();
}

PanelView PanelPane::view() const {
    PanelInput in;
    in.glassVariant = settings_.glassVariant();
    in.glassOpacity = settings_.glassOpacity();
    in.textScale = settings_.textScale();
    in.textColorBrightness = settings_.textColorBrightness();
    in.sectionOrder = settings_.sectionOrder();
    in.isSectionOn = [this](PopoverSection s) { return settings_.isSectionOn(s); };
    return presentPanel(in);
}

void PanelPane::moveSection(int index, int direction) {
    // Without a new order from movedInOrder nothing is written; otherwise the whole order is
    // replaced at once.
    if (auto moved = movedInOrder(settings_.sectionOrder(), index, direction)) settings_.setSectionOrder(*moved);
}

void PanelPane::resetGlass() {
    settings_.setGlassVariant(GlassVariant::defaultVariant());
    settings_.setGlassOpacity(0.2);
    // The contrast slider sits in another section, yet this button resets it too.
    settings_.setTextColorBrightness(0.8);
}

void PanelPane::resetSections() {
    const auto all = PopoverSection::allCases();
    // The order takes in every case by itself, but the switches below are named one by one: a
    // section added to PopoverSection would keep its present switch on a reset until it gets a
    // line here.
    settings_.setSectionOrder(std::vector<PopoverSection>(all.begin(), all.end()));
    settings_.setSectionOn(PopoverSection::cpu, true);
    settings_.setSectionOn(PopoverSection::gpu, true);
    settings_.setSectionOn(PopoverSection::memory, true);
    settings_.setSectionOn(PopoverSection::battery, true);
    settings_.setSectionOn(PopoverSection::system, true);
    settings_.setSectionOn(PopoverSection::processes, true);
    settings_.setSectionOn(PopoverSection::disk, false);
    settings_.setSectionOn(PopoverSection::wifi, false);
    settings_.setSectionOn(PopoverSection::network, false);
}

void PanelPane::refresh() {
    // Taken once, before any control is touched, so all of them show the same reading of Settings.
    const PanelView v = view();
    {
        const QSignalBlocker block(glassStyle_);
        glassStyle_->setCurrentIndex(v.glassVariantIndex);
    }
    showPosition(opacity_, v.opacityPosition, v.opacityValueText);
    opacityText_->setText(QString::fromStdString(v.opacityText));
    showPosition(textScale_, v.textScalePosition, v.textScaleValueText);
    textScaleText_->setText(QString::fromStdString(v.textScaleText));
    showPosition(contrast_, v.contrastPosition, v.contrastValueText);
    contrastText_->setText(QString::fromStdString(v.contrastText));
    // The preview gets the stored opacity itself, not the slider's whole-number position.
    preview_->setStyle(settings_.glassVariant(), settings_.glassOpacity(), QString::fromStdString(v.previewStyleText));
    sections_->setRows(v.sections);
}

}  // namespace heltor
