/*
 * Builds sample windows from the design components, shows them in the light and dark appearance
 * and saves them as PNG files under VEXLOR_SCREENSHOTS. Small helpers supply colours, sample
 * series, table cells and layouts, and the builder functions nest them into one widget tree per
 * picture. Each test sets the palette on the root, builds or adds the content, shows the window
 * and processes events before drawing, so the layout is settled by then. The assertions cover only
 * the files, their sizes and one corner pixel; the rest of the look is judged by opening the
 * pictures.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <string>

#include "Heltor/Views/Components/AppIconView.h"
#include "Heltor/Views/Components/ToolbarSearchField.h"
#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TableCells.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/MetricCardView.h"
#include "Heltor/Views/Popover/SparklineView.h"
#include "Shared/HeltorTab.h"

using namespace heltor;

namespace {

// The tab's colour parts go to Qt as fractions from 0 to 1, and alpha is left at its default,
// fully opaque.
QColor tint(HeltorTab tab) {
    const auto c = tab.tintColor();
    return QColor::fromRgbF(c.red, c.green, c.blue);
}

// Two sines of different speed are added so the line looks like a real load. They swing by 0.3 and
// 0.15 around 0.45, so values stay between 0 and 0.9 times scale: with scale 100 and phase 0 the
// first point is 45 and none passes 90. The result is fixed for given arguments, which keeps the
// pictures repeatable.
std::vector<ChartPoint> wave(double phase, double scale, int count, double step) {
    std::vector<ChartPoint> out;
    for (int i = 0; i < count; ++i) {
        const double v = scale * (0.45 + 0.3 * std::sin(i / 9.0 + phase) + 0.15 * std::sin(i / 2.3 + phase * 2));
        out.push_back({Date::fromReference(7.0e8 + i * step), v});
    }
    return out;
}

// Sixty samples, 2 apart in time, swing between 0.15 and 0.85. The peak is only an upper cap, so
// it cuts the curve when it is below 0.85.
MetricHistory history(double phase, double peak = 1.0) {
    MetricHistory h(60);
    for (int i = 0; i < 60; ++i) {
        h.append(std::min(peak, 0.5 + 0.35 * std::sin(i / 6.0 + phase)), Date::fromReference(7.0e8 + i * 2));
    }
    return h;
}

// The new widget has no parent yet; whoever puts it in a layout passes it on to an owner, and the
// children become its own through addWidget. The final stretch takes the spare width, so the
// children stay packed to the left. An empty list gives a row that holds just that stretch.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* child : widgets) l->addWidget(child, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// The vertical counterpart of row. Children are added without an alignment, so they may fill the
// full width, and the stretch at the end collects spare height below them.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* child : widgets) l->addWidget(child);
    l->addStretch(1);
    return w;
}

// Hands the widget back so that a width can be set in the middle of a nested expression.
QWidget* fixedWidth(QWidget* w, int width) {
    w->setFixedWidth(width);
    return w;
}

// The root is held by value and deletes its whole widget tree when the struct goes away. The chart
// pointer is a borrowed child of that tree, null until build has run.
struct Gallery {
    QWidget root;
    TimeSeriesChart* hoverChart = nullptr;
};

// The root must already carry its palette, because the popover style below is chosen from the
// root's appearance. Widgets are created without a parent and are owned by the root once their
// outermost container enters the grid.
void build(Gallery& g) {
    const auto percent = [](double v) { return QString::number(std::lround(v)) + QStringLiteral("%"); };
    auto* grid = new QGridLayout(&g.root);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);

    // Left column: building blocks.
    auto* meter = new Meter(0.62, tint(HeltorTab::cpu), 6);
    auto* blocks = new Panel(column({
        new PanelTitle(QStringLiteral("Processor"), "cpu", tint(HeltorTab::cpu), new LegendDot(Qt::gray, "Load", "2.4")),
        new BigValue(QStringLiteral("62"), QStringLiteral("%"), 34, tint(HeltorTab::cpu)),
        meter,
        row({new LegendDot(tint(HeltorTab::cpu), QStringLiteral("User"), QStringLiteral("41%")),
             new LegendDot(tint(HeltorTab::gpu), QStringLiteral("System"), QStringLiteral("21%")),
             new LegendDot(Qt::gray, QStringLiteral("Idle"))}),
        new UnavailableNote(QStringLiteral("Fan speed is not reported by this machine. Temperatures come from the "
                                           "thermal zones the kernel exposes.")),
    }));
    // There is one tile per tab, however many tabs exist. The layout is made by hand because row
    // takes an initializer list, which cannot be filled in a loop.
    std::vector<QWidget*> tiles;
    for (HeltorTab tab : HeltorTab::allCases()) tiles.push_back(new IconTile(tab.sfSymbol(), tint(tab), 28));
    auto* tileRow = new QWidget;
    auto* tileLayout = new QHBoxLayout(tileRow);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* t : tiles) tileLayout->addWidget(t);
    tileLayout->addStretch(1);

    auto* stats = new QWidget;
    auto* statGrid = new QGridLayout(stats);
    statGrid->setContentsMargins(0, 0, 0, 0);
    statGrid->setSpacing(10);
    // The three tiles vary what is given: a fraction with a callback, a fraction with a detail
    // text too long for a narrow tile, and a very long value with an empty detail and no fraction.
    statGrid->addWidget(new StatTile(QStringLiteral("CPU"), "cpu", tint(HeltorTab::cpu), QStringLiteral("42"),
                                     QStringLiteral("%"), QStringLiteral("8 cores"), 0.42, [] {}), 0, 0);
    statGrid->addWidget(new StatTile(QStringLiteral("Memory"), "memorychip", tint(HeltorTab::memory),
                                     QStringLiteral("11.2"), QStringLiteral("GB"),
                                     QStringLiteral("of 16 GB, pressure nominal and steady for the last hour"), 0.7),
                        0, 1);
    statGrid->addWidget(new StatTile(QStringLiteral("Disk"), "internaldrive", tint(HeltorTab::disk),
                                     QStringLiteral("1234567.89"), QStringLiteral("GB free"), QString()),
                        0, 2);

    // Both gauges and bars get zero, one half and a value above 1, so the picture shows the empty
    // and overfull ends as well as the ordinary case.
    auto* gauges = row({new GaugeView(0, 6, 56, Theme::good()), new GaugeView(0.5, 6, 56, Theme::caution()),
                        new GaugeView(1.2, 6, 56, Theme::critical()),
                        fixedWidth(column({new UsageBarView(0, tint(HeltorTab::disk)),
                                           new UsageBarView(0.5, tint(HeltorTab::disk)),
                                           new UsageBarView(1.3, tint(HeltorTab::disk), 8)},
                                          10),
                                   200)});

    auto* left = column({new SectionHeading(QStringLiteral("Building blocks"), new LegendDot(Theme::brand(), "Vexlor")),
                         blocks, tileRow, stats, gauges,
                         new Panel(new EmptyState("terminal", QStringLiteral("No development servers"),
                                                  QStringLiteral("Servers appear here when a process of a known runtime "
                                                                 "listens on a TCP port inside a project folder.")))},
                        14);
    grid->addWidget(fixedWidth(left, 520), 0, 0, Qt::AlignTop);

    // Right column: charts, popover pieces and components.
    g.hoverChart = new TimeSeriesChart(
        {ChartSeries(QStringLiteral("CPU"), tint(HeltorTab::cpu), wave(0, 100, 150, 2)),
         ChartSeries(QStringLiteral("GPU"), tint(HeltorTab::gpu), wave(1.7, 60, 150, 2))},
        std::nullopt, 150, true, percent);
    // A fixed locale keeps text that follows the widget's locale from changing with the language
    // of the machine that runs the test.
    g.hoverChart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The samples are in bytes, with 12 GiB as the scale. wave reaches at most 0.9 of its scale,
    // so the ceiling is asked for 10.8 GiB, the highest value the series could hold. The label
    // function divides by 1073741824 again, so 6442450944 reads "6 GB".
    auto* dayChart = new TimeSeriesChart({ChartSeries(QStringLiteral("Memory"), tint(HeltorTab::memory),
                                                      wave(0.4, 12.0 * 1073741824.0, 120, 1800))},
                                         TimeSeriesChart::niceBytesCeiling(12.0 * 1073741824.0 * 0.9), 110, true,
                                         [](double v) { return QString::number(v / 1073741824.0, 'f', 0) + " GB"; });
    dayChart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* noAxis = new TimeSeriesChart({ChartSeries(QStringLiteral("Down"), tint(HeltorTab::network), wave(2, 5, 40, 30))},
                                       std::nullopt, 70, false, percent);
    // A count of 1 gives a series with a single point, which is too few to join into a line, so
    // this chart shows the state before enough data has arrived.
    auto* collecting = new TimeSeriesChart({ChartSeries(QStringLiteral("CPU"), Qt::blue, wave(0, 1, 1, 2))},
                                           std::nullopt, 50, true, percent);
    auto* charts = new Panel(column({new PanelTitle(QStringLiteral("History"), "clock.arrow.circlepath",
                                                    tint(HeltorTab::history)),
                                     new QWidget, g.hoverChart, dayChart, noAxis, collecting},
                                    10));
    // Index 1 is the blank widget placed between the title and the first chart in the list above.
    // Reordering that list without changing the index would squeeze another item to 70 pixels.
    charts->content()->layout()->itemAt(1)->widget()->setFixedHeight(70);  // room for the readout

    MetricHistory spike(8);
    // The count is read before each append, so the time goes up by one with every sample. The 1.3
    // in the middle takes the spike above 1.
    for (double v : {0.2, 0.5, 0.9, 1.3, 0.8, 0.4, 0.6, 0.3}) spike.append(v, Date::fromReference(7.0e8 + spike.count()));
    // Next to two ordinary series stand one of equal zeros and one with a single value. Neither
    // has a spread between lowest and highest to scale by, which is where a careless division
    // would fail.
    auto* sparklines = row({fixedWidth(new SparklineView(spike, tint(HeltorTab::battery)), 140), fixedWidth(new Sparkline({1, 3, 2, 5, 4, 6, 3, 7, 8, 6}, tint(HeltorTab::network),
                                                     std::nullopt),
                                       120),
                            fixedWidth(new Sparkline({0, 0, 0}, tint(HeltorTab::cpu), std::nullopt), 80),
                            fixedWidth(new Sparkline({5}, tint(HeltorTab::cpu), std::nullopt), 80)});
    sparklines->setFixedHeight(32);

    // The quick panel's pieces under a panel root with its style.
    auto* popover = new QWidget;
    auto* popoverLayout = new QVBoxLayout(popover);
    popoverLayout->setSpacing(10);
    popoverLayout->addWidget(new MetricCardView(MetricType::cpu, "cpu.fill", QStringLiteral("CPU"),
                                                QStringLiteral("37%"), tint(HeltorTab::cpu), history(0),
                                                new UsageBarView(0.37, tint(HeltorTab::cpu))));
    popoverLayout->addWidget(new MetricCardView(MetricType::memory, "memorychip.fill", QStringLiteral("Memory"),
                                                QStringLiteral("11.2 GB"), tint(HeltorTab::memory), history(2, 1.3)));
    // Starts as a row with nothing but its stretch; the loop inserts the cards in front of it.
    auto* glassRow = row({});
    for (GlassVariant v : GlassVariant::allCases()) {
        // Takes just the first byte of the variant's label, so the label must not be empty and
        // must begin with a plain ASCII character.
        auto* label = new TextLabel(QStringLiteral("Glass %1").arg(QLatin1String(v.label().data(), 1)));
        adaptiveSecondary(label);
        auto* card = new GlassMorphicCard(label);
        // The variant travels with the card as a number in a dynamic property. render reads it
        // back later and gives the card a style of its own, so the property name and the integer
        // type must match there.
        card->setProperty("variant", QVariant::fromValue<qlonglong>(v.rawValue()));
        // The case's number serves as the position in the layout, which keeps the cards in order
        // and before the stretch. This relies on the cases counting up from 0 in the order
        // allCases lists them. The cast holds because row creates a QHBoxLayout.
        static_cast<QHBoxLayout*>(glassRow->layout())->insertWidget(static_cast<int>(GlassVariant::Case(v)), card);
    }
    popoverLayout->addWidget(glassRow);
    PanelStyle style;
    style.glassOpacity = 0.2;
    style.textScale = 1.1;
    style.textColorBrightness = 0.8;
    // Dark text goes with the light appearance. This reads the root's appearance at build time, so
    // a palette set afterwards would leave the popover's text wrong for its ground.
    style.textColorIsDark = Theme::appearanceOf(&g.root) == Appearance::light;
    PanelStyle::set(popover, style);

    auto* search = new ToolbarSearchField;
    search->setFixedWidth(150);
    auto* searchWithText = new ToolbarSearchField;
    searchWithText->setFixedWidth(150);
    searchWithText->setText(QStringLiteral("python"));
    auto* components = row({new AppIconView(AppIconQuery{QStringLiteral("macOS"), std::nullopt, true, std::nullopt}, 30),
                            new AppIconView(std::nullopt, 30), new AppIconView(std::nullopt, 16), search,
                            searchWithText, new VexlorMark(16), new VexlorMark(32), new VexlorMark(64)});

    // Every symbol has a sheet of its own (design-symbols-*.png).
    auto* right = column({charts, sparklines, popover, components}, 14);
    grid->addWidget(fixedWidth(right, 560), 0, 1, Qt::AlignTop);
}

// Draws one complete gallery and returns the path of its picture. The order matters: palette,
// content, card styles, show, hover, then grab.
QString render(Appearance appearance) {
    Gallery g;
    g.root.setPalette(Theme::palette(appearance));
    g.root.setAutoFillBackground(true);
    build(g);
    // The quick panel's glass cards are drawn per variant through their own panel roots.
    for (auto* card : g.root.findChildren<GlassMorphicCard*>()) {
        // A property that was never set comes back as an invalid QVariant, so cards that build did
        // not tag keep the style they have.
        const QVariant v = card->property("variant");
        if (!v.isValid()) continue;
        // Starts from the card's current style and replaces one field, so the other settings carry
        // over. The optional can be dereferenced because the number was written from an existing
        // variant in build.
        PanelStyle s = PanelStyle::of(card);
        s.glassVariant = *GlassVariant::fromRawValue(v.toLongLong());
        PanelStyle::set(card, s);
    }
    g.root.show();
    // The chart has to be laid out before its plot rectangle is read, since the hover position
    // below is computed from it.
    QApplication::processEvents();
    const QRectF plot = g.hoverChart->plotRect();
    // A point 62% across the plot and halfway down. For a plot 500 wide starting at 40, x is 350.
    const QPointF at(plot.left() + plot.width() * 0.62, plot.center().y());
    // The move is sent straight to the chart with no button held, so the hover readout appears
    // without a real pointer over the window. Events are processed once more afterwards to let the
    // chart update before the grab.
    QMouseEvent move(QEvent::MouseMove, at, g.hoverChart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(g.hoverChart, &move);
    QApplication::processEvents();
    const QString name = appearance == Appearance::dark ? QStringLiteral("design-dark.png") : QStringLiteral("design-light.png");
    // Saving an image does not create directories. mkpath also succeeds when the directory is
    // already there, so repeated runs are fine.
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    const QString path = QStringLiteral(VEXLOR_SCREENSHOTS) + u'/' + name;
    g.root.grab().save(path);
    return path;
}

}  // namespace

TEST(Gallery, WritesLightAndDarkScreenshots) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString path = render(appearance);
        // The picture is read back from disk, so the checks apply to the written file; one that is
        // absent or cannot be decoded gives a null image.
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        // The columns are fixed at 520 and 560; with the gap of 16 and margins of 20 on both sides
        // the window is at least 1136 wide. Narrowing a column may call for a new limit here.
        EXPECT_GT(image.width(), 1000);
        EXPECT_GT(image.height(), 600);
        // The window colour of the appearance fills the corner.
        const QColor corner = image.pixelColor(2, 2);
        const QColor window = Theme::color(Theme::Role::window, appearance);
        // Pixel (2, 2) lies inside the margin of 20, where no widget covers the ground. The
        // tolerance of 0.01 is about two and a half of 255 colour steps, enough for rounding to 8
        // bits.
        EXPECT_NEAR(corner.redF(), window.redF(), 0.01) << path.toStdString();
    }
}

namespace {

// Every symbol on icon tiles of 20 and 22 points (the sizes panel titles and stat tiles use), and
// beside 13-point text, at 1× and 2×.
QWidget* symbolSheet() {
    auto* sheet = new QWidget;
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    const auto tabs = HeltorTab::allCases();
    constexpr int kColumns = 4;
    int i = 0;
    for (auto name : Symbols::names()) {
        // The index wraps around, so when there are more symbols than tabs the tints repeat from
        // the first.
        const QColor tileTint = tint(tabs[static_cast<size_t>(i) % tabs.size()]);
        // The length is passed along because the name is used as a pointer and a size, with no
        // reliance on a terminating zero.
        auto* label = new TextLabel(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        label->setFont(systemFont(9.5));
        label->setInk(Hierarchy::secondary);
        // Cells fill row by row, four to a row: the symbol with index 6 lands in row 1, column 2.
        // The label's fixed width of 190 keeps the columns even whatever the length of the names.
        grid->addWidget(row({new IconTile(name, tileTint, 20), new IconTile(name, tileTint, 22),
                             new SymbolView(name, 13, Hierarchy::primary), fixedWidth(label, 190)},
                            6),
                        i / kColumns, i % kColumns);
        ++i;
    }
    return sheet;
}

// Draws the widget anew at the given scale instead of enlarging a finished picture, so text and
// shapes stay sharp. A widget of 300 by 200 at scale 2 gives an image of 600 by 400 pixels.
QImage renderAt(QWidget& widget, double scale) {
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painting still uses the widget's own coordinates and Qt maps them to the
    // larger pixel grid. Without it the widget would fill only the top left quarter at scale 2.
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

}  // namespace

TEST(Gallery, EverySymbolAtOneAndTwoTimes) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget root;
        root.setPalette(Theme::palette(appearance));
        root.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(symbolSheet());
        // Sizes the window to its content before it is shown, so the whole sheet fits in the
        // picture.
        root.adjustSize();
        root.show();
        QApplication::processEvents();
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (double scale : {1.0, 2.0}) {
            const QImage image = renderAt(root, scale);
            const QString path = QStringLiteral(VEXLOR_SCREENSHOTS "/design-symbols-") + suffix +
                                 (scale > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            ASSERT_TRUE(image.save(path)) << path.toStdString();
            EXPECT_EQ(image.width(), static_cast<int>(root.width() * scale));
        }
    }
}

namespace {

TableCell figure(const QString& text, bool child = false, bool secondary = false) {
    TableCell cell;
    cell.text = text;
    cell.child = child;
    cell.secondary = secondary;
    return cell;
}

// The fraction is separate from the text and is not worked out from it, so the caller must keep
// the two in step.
TableCell bar(const QString& text, std::optional<double> fraction, bool child = false) {
    TableCell cell = figure(text, child);
    cell.kind = TableCell::Kind::bar;
    cell.fraction = fraction;
    cell.tint = tint(HeltorTab::cpu);
    return cell;
}

// Giving a pid is what makes the row a child; a row without one is top level.
TableCell nameCell(const QString& name, Disclosure disclosure, std::optional<qint64> pid = std::nullopt) {
    TableCell cell;
    cell.kind = TableCell::Kind::name;
    cell.text = name;
    cell.disclosure = disclosure;
    cell.child = pid.has_value();
    cell.pid = pid;
    return cell;
}

// Each cell becomes one item, in column order, and the model takes ownership of the items. The
// whole TableCell is stored under the delegate's role, while the plain text remains as the item's
// ordinary text.
void addRow(QStandardItemModel* model, const std::vector<TableCell>& cells) {
    QList<QStandardItem*> items;
    for (const TableCell& cell : cells) {
        auto* item = new QStandardItem(cell.text);
        item->setData(QVariant::fromValue(cell), TableCells::cellRole);
        item->setEditable(false);
        items << item;
    }
    model->appendRow(items);
}

QWidget* processTable() {
    auto* model = new QStandardItemModel(0, 4);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("CPU"), QStringLiteral("Memory"),
                                      QStringLiteral("Processes")});
    // The bar fractions in this table are shares of the largest figure, 142%: 96 / 142 is about
    // 0.68, 21 / 142 about 0.15 and 38 / 142 about 0.27. Changing the top figure means
    // recalculating the rest.
    addRow(model, {nameCell(QStringLiteral("Code"), Disclosure::expanded), bar(QStringLiteral("142%"), 1.0),
                   figure(QStringLiteral("1.8 GB")), figure(QStringLiteral("14"), false, true)});
    addRow(model, {nameCell(QStringLiteral("code --type=renderer"), Disclosure::none, 48213), bar(QStringLiteral("96%"), 0.68, true),
                   figure(QStringLiteral("912 MB"), true), figure(QString(), true, true)});
    addRow(model, {nameCell(QStringLiteral("code --type=gpu-process"), Disclosure::none, 48190), bar(QStringLiteral("21%"), 0.15, true),
                   figure(QStringLiteral("240 MB"), true), figure(QString(), true, true)});
    addRow(model, {nameCell(QStringLiteral("Firefox"), Disclosure::collapsed), bar(QStringLiteral("38%"), 0.27),
                   figure(QStringLiteral("2.4 GB")), figure(QStringLiteral("9"), false, true)});
    addRow(model, {nameCell(QStringLiteral("pipewire"), Disclosure::none), bar(QStringLiteral("0.4%"), 0.003),
                   figure(QStringLiteral("18 MB")), figure(QStringLiteral("1"), false, true)});
    auto* view = new QTableView;
    // A view does not own the model it is given, so the parent is set here to have the model
    // deleted together with the view.
    model->setParent(view);
    view->setModel(model);
    view->setItemDelegate(new TableCellDelegate(view));
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setFrameShape(QFrame::NoFrame);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(0, 210);
    view->setColumnWidth(1, 120);
    view->setColumnWidth(2, 80);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->verticalHeader()->setDefaultSectionSize(24);
    // Rows count from 0, so this selects Firefox and shows the selection on a top-level row.
    view->selectRow(3);
    // Room for five rows of 24, the header and 2 spare pixels. Scroll bars are off, so a sixth row
    // would be cut off unless the 5 is raised too.
    view->setFixedHeight(24 * 5 + view->horizontalHeader()->sizeHint().height() + 2);
    return view;
}

QWidget* insightRow(const QString& title, const QString& detail, bool ongoing, const QString& when) {
    auto* rowButton = new ClickableRow;
    auto* layout = new QHBoxLayout(rowButton);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    layout->addWidget(new SymbolView("cpu", 17, Ink(tint(HeltorTab::cpu))));
    auto* titleLabel = new TextLabel(title);
    titleLabel->setFont(systemFont(12, FontWeight::semibold));
    auto* detailLabel = new TextLabel(detail);
    detailLabel->setFont(systemFont(11));
    detailLabel->setInk(Hierarchy::secondary);
    // The stretch of 1 gives the texts all the spare width, which pushes the pill, time and arrow
    // to the right edge.
    layout->addWidget(column({titleLabel, detailLabel}, 1), 1);
    layout->addWidget(new StatusPill(ongoing ? QStringLiteral("Ongoing") : QStringLiteral("Resolved"),
                                     ongoing ? Ink(Theme::caution()) : Ink(Hierarchy::secondary)));
    auto* time = new TextLabel(when);
    time->setFont(systemFont(11));
    time->setInk(Hierarchy::tertiary);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width for the time keeps the pills of neighbouring rows from shifting with the
    // length of that text.
    layout->addWidget(fixedWidth(time, 74));
    layout->addWidget(new SymbolView("chevron.right", 10, Hierarchy::tertiary));
    // The visible words sit in child labels, so the row itself is given a name that assistive
    // tools can read out.
    rowButton->setAccessibleName(title + QStringLiteral(", ") + detail);
    return rowButton;
}

QWidget* infoRow(const QString& label, const QString& value) {
    auto* name = new TextLabel(label);
    name->setInk(Hierarchy::secondary);
    auto* text = new SelectableText(value);
    text->setAlignment(Qt::AlignRight);
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(name);
    l->addWidget(text, 1);
    return w;
}

// The pointers borrow children of the root and are set by buildControls. They let the caller reach
// widgets whose state can be changed only after the window is up.
struct ControlsGallery {
    QWidget root;
    ProminentButton* focused = nullptr;
    SelectableText* selected = nullptr;
    ClickableRow* checkedRow = nullptr;
};

void buildControls(ControlsGallery& g) {
    auto* layout = new QHBoxLayout(&g.root);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* sections = new SegmentedControl({QStringLiteral("Projects"), QStringLiteral("Servers & Ports"),
                                           QStringLiteral("Agents"), QStringLiteral("Containers")});
    sections->setCurrentIndex(1);
    sections->setFixedWidth(440);
    auto* metrics = new SegmentedControl({QStringLiteral("CPU"), QStringLiteral("Memory"), QStringLiteral("Disk"),
                                          QStringLiteral("Network"), QStringLiteral("GPU"), QStringLiteral("Battery")});
    metrics->setCurrentIndex(0);
    auto* glass = new SegmentedControl({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    glass->setCurrentIndex(2);
    glass->setEnabled(false);

    g.focused = new ProminentButton(QStringLiteral("Inspect"), tint(HeltorTab::cpu));
    auto* scan = new ProminentButton(QStringLiteral("Scan nearby"), tint(HeltorTab::bluetooth));
    scan->setSymbol("magnifyingglass");
    auto* disabled = new ProminentButton(QStringLiteral("Scanning…"), tint(HeltorTab::bluetooth));
    disabled->setSymbol("dot.radiowaves.left.and.right");
    disabled->setEnabled(false);
    auto* buttons = row({g.focused, new ProminentButton(QStringLiteral("Open Memory"), tint(HeltorTab::memory)), scan,
                         disabled, new ProminentButton(QStringLiteral("Move 3.2 GB to Trash…"), tint(HeltorTab::disk),
                                                       ProminentButton::Size::small)},
                        8);
    auto* links = row({new LinkButton(QStringLiteral("Show All 12")), new LinkButton(QStringLiteral("History")),
                       new LinkButton(QStringLiteral("Clear…"), 12),
                       new LinkButton(QStringLiteral("Why is my computer slow right now?"), 11),
                       new SymbolButton("xmark.circle.fill", 11)},
                      14);
    auto* status = row({new StatusPill(QStringLiteral("Ongoing"), Ink(Theme::caution())),
                        new StatusPill(QStringLiteral("Resolved"), Hierarchy::secondary),
                        new StatusPill(QStringLiteral("Critical"), Ink(Theme::critical())), new Spinner(16),
                        new Spinner(24), new TextLabel(QStringLiteral("Checking for Docker or Podman…"))},
                       10);

    auto* rows = column({insightRow(QStringLiteral("Code is using a lot of CPU"), QStringLiteral("142% for 6 minutes"),
                                    true, QStringLiteral("2 min ago")),
                         insightRow(QStringLiteral("Memory pressure is high"),
                                    QStringLiteral("Swap grew by 1.2 GB in the last 10 minutes"), false,
                                    QStringLiteral("1 hr ago"))},
                        2);
    // Index 1 is the second insight row. The cast is unchecked and holds because insightRow
    // creates a ClickableRow, though it returns a plain QWidget.
    g.checkedRow = static_cast<ClickableRow*>(rows->layout()->itemAt(1)->widget());
    // This comes before setChecked because a Qt button ignores being checked while it is not
    // checkable.
    g.checkedRow->setCheckable(true);
    g.checkedRow->setChecked(true);

    auto* block = new ClickableBlock;
    {
        auto* l = new QHBoxLayout(block);
        l->setContentsMargins(12, 10, 12, 10);
        l->addWidget(new IconTile("server.rack", tint(HeltorTab::network), 22));
        auto* title = new TextLabel(QStringLiteral("node · vite dev server"));
        title->setFont(systemFont(12.5, FontWeight::semibold));
        l->addWidget(title, 1);
        l->addWidget(new StatusPill(QStringLiteral(":5173"), Hierarchy::secondary));
        block->setAccessibleName(QStringLiteral("node, vite dev server, port 5173"));
    }

    g.selected = new SelectableText(QStringLiteral(
        "/home/ada/Projects/telemetry-dashboard/packages/web-client/node_modules/.pnpm/vite@5.4.2_@types+node@20.14.9/"
        "node_modules/vite/bin/vite.js"));
    g.selected->setFont(systemFont(10, FontWeight::regular, FontDesign::monospaced));
    g.selected->setMaximumLines(3);
    g.selected->setInk(Hierarchy::secondary);
    // The height depends on the font and the line limit, so both are set first. The 240 must equal
    // the fixed width given to this text in the column below, or the height will not fit the
    // wrapped lines.
    g.selected->setFixedHeight(g.selected->heightForWidth(240));
    auto* infos = column({infoRow(QStringLiteral("IPv6 Address"), QStringLiteral("fd7a:115c:a1e0:ab12:4843:cd96:6258:b240")),
                          infoRow(QStringLiteral("Router"), QStringLiteral("192.168.1.1")), fixedWidth(g.selected, 240)},
                         6);

    auto* left = column({new SectionHeading(QStringLiteral("Controls")), sections, row({metrics, glass}, 12), buttons,
                         links, status, new Panel(column({rows, block}, 8), 8)},
                        14);
    layout->addWidget(fixedWidth(left, 640), 0, Qt::AlignTop);
    auto* right = column({new Panel(column({new PanelTitle(QStringLiteral("Apps"), "chart.bar", tint(HeltorTab::cpu)),
                                            processTable()},
                                           8)),
                          new Panel(fixedWidth(infos, 320))},
                         14);
    layout->addWidget(fixedWidth(right, 540), 0, Qt::AlignTop);
}

}  // namespace

TEST(Gallery, ControlsLightAndDark) {
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        ControlsGallery g;
        g.root.setPalette(Theme::palette(appearance));
        g.root.setAutoFillBackground(true);
        buildControls(g);
        g.root.adjustSize();
        g.root.show();
        QApplication::processEvents();
        // Keyboard focus shows its ring; a selection shows across the shortened middle.
        QApplication::setActiveWindow(&g.root);
        // Widget focus takes effect only in an active window, so the activation is processed
        // before the button is focused.
        QApplication::processEvents();
        // The focus reason tells the keyboard from the mouse; a shortcut counts as the keyboard.
        g.focused->setFocus(Qt::ShortcutFocusReason);
        g.selected->selectShown(30, 80);
        QApplication::processEvents();
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Both scales draw the same window in the same state, so the two pictures differ in
        // resolution alone.
        for (double scale : {1.0, 2.0}) {
            const QImage image = renderAt(g.root, scale);
            const QString path = QStringLiteral(VEXLOR_SCREENSHOTS "/design-controls-") + suffix +
                                 (scale > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            ASSERT_TRUE(image.save(path)) << path.toStdString();
        }
    }
}
