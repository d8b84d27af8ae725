/*
 * Checks the design widgets and helpers by building them directly, feeding them values or
 * hand-made Qt events, and reading back colours, size hints, accessible text, hover state and
 * paint counts. The small helpers at the top hide the tolerance, the null check and the counting
 * that several tests share. Qt posts repaints and layout requests, so tests that count them show
 * the widget, drain the event queue, start counting, make one change and drain the queue again
 * before they compare. Focus and key handling need an active window, and the tile test asks for
 * one first. The first theme test changes the palette of the whole application and must give it
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

#include "Heltor/Views/Design/Charts.h"
#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/HeltorTab.h"
#include "Shared/SystemMetrics.h"
#include "Views/FocusWalk.h"
#include "support/KeyPresses.h"

using namespace heltor;

namespace {

// Compares channel by channel with a tolerance of 0.001, because QColor keeps 16-bit channels and
// a value such as 0.105 does not come back exactly. A failure is reported at these lines rather
// than at the caller's, so the label in what is what tells the calls apart.
void expectColor(const QColor& c, double r, double g, double b, double a, const char* what) {
    EXPECT_NEAR(c.redF(), r, 1e-3) << what;
    EXPECT_NEAR(c.greenF(), g, 1e-3) << what;
    EXPECT_NEAR(c.blueF(), b, 1e-3) << what;
    EXPECT_NEAR(c.alphaF(), a, 1e-3) << what;
}

QString accessibleText(QWidget* w, QAccessible::Text t) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(t) : QStringLiteral("<none>");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counting begins here, so a caller must let the paints of the first show go by before making
    // one. The widget is watched, not owned.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    // Returning false lets the event go on to the widget, so it still paints as usual while it is
    // counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Each pair is a time in seconds from the reference date, then a value; the points keep the order
// they are given in.
std::vector<ChartPoint> points(std::initializer_list<std::pair<double, double>> list) {
    std::vector<ChartPoint> out;
    for (auto [t, v] : list) out.push_back({Date::fromReference(t), v});
    return out;
}

// QString::number writes a double without trailing zeros, so 12 becomes "12%" and 1.4 becomes
// "1.4%". The readout texts the chart tests expect rest on this.
QString percentFormat(double v) { return QString::number(v) + u'%'; }

}  // namespace

TEST(Theme, RolesFollowTheAppearanceAndFixedColoursDoNot) {
    expectColor(Theme::color(Theme::Role::window, Appearance::dark), 0.105, 0.107, 0.115, 1, "window dark");
    expectColor(Theme::color(Theme::Role::window, Appearance::light), 0.955, 0.955, 0.955, 1, "window light");
    expectColor(Theme::color(Theme::Role::panel, Appearance::light), 1, 1, 1, 1, "panel light is pure white");
    expectColor(Theme::color(Theme::Role::border, Appearance::light), 0, 0, 0, 0.075, "border light");
    expectColor(Theme::color(Theme::Role::border, Appearance::dark), 1, 1, 1, 0.065, "border dark");
    expectColor(Theme::color(Theme::Role::track, Appearance::dark), 1, 1, 1, 0.09, "track dark");
    expectColor(Theme::color(Theme::Role::toolbarFill, Appearance::light), 0, 0, 0, 0.045, "toolbarFill light");
    expectColor(Theme::brand(), 0.24, 0.78, 0.70, 1, "brand");
    // Compares the brand colour with the tint the Overview tab reports, so changing one of them
    // alone fails here as well as on the literal values.
    const auto tint = HeltorTab(HeltorTab::overview).tintColor();
    expectColor(Theme::brand(), tint.red, tint.green, tint.blue, 1, "brand is the Overview tint");
    expectColor(Theme::critical(), 0.98, 0.36, 0.33, 1, "critical");
    EXPECT_EQ(Theme::radius, 12);

    // A widget takes the appearance of the palette it paints with, so switching the palette
    // recolours it without rebuilding anything.
    QWidget w;
    w.setPalette(Theme::palette(Appearance::dark));
    EXPECT_EQ(Theme::appearanceOf(&w), Appearance::dark);
    expectColor(Theme::panel(&w), 0.15, 0.153, 0.163, 1, "panel in a dark widget");
    w.setPalette(Theme::palette(Appearance::light));
    EXPECT_EQ(Theme::appearanceOf(&w), Appearance::light);
    expectColor(Theme::panel(&w), 1, 1, 1, 1, "panel in a light widget");
    expectColor(Theme::good(), 0.30, 0.78, 0.45, 1, "good stays");

    // The application's palette follows the appearance setting, and "system" gives back the
    // platform's own.
    const QColor platformWindow = QApplication::palette().color(QPalette::Window);
    // Has no palette of its own, unlike w above, so it shows what the application's palette gives
    // it.
    QWidget plain;
    Theme::applyAppearance(Appearance::dark);
    QApplication::processEvents();
    EXPECT_EQ(Theme::appearanceOf(&plain), Appearance::dark);
    Theme::applyAppearance(Appearance::light);
    QApplication::processEvents();
    EXPECT_EQ(Theme::appearanceOf(&plain), Appearance::light);
    // Comes last so that the platform's palette is in place again for tests that run later in the
    // same process.
    Theme::applyAppearance(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platformWindow);
}

TEST(Theme, BrightnessShiftsEveryChannel) {
    // The amount is added to each channel, not multiplied: 0.33, 0.58 and 1.0 less 0.25 give 0.08,
    // 0.33 and 0.75.
    expectColor(adjustBrightness(QColor::fromRgbF(0.33, 0.58, 1.0), -0.25), 0.08, 0.33, 0.75, 1, "darker");
    // Red would be 0.1 - 0.25 = -0.15 and stops at 0. The opacity of 0.5 takes no part in the
    // shift.
    expectColor(adjustBrightness(QColor::fromRgbF(0.1, 0.5, 0.9, 0.5), -0.25), 0, 0.25, 0.65, 0.5, "clamped, opacity kept");
    expectColor(adjustBrightness(QColor::fromRgbF(0.1, 0.5, 0.9), 0), 0.1, 0.5, 0.9, 1, "zero leaves it");
}

TEST(Typography, SizesAreLayoutUnits) {
    for (double size : {9.5, 12.0, 26.0}) {
        const QFont f = systemFont(size, FontWeight::semibold);
        // Sizes are given in layout pixels while QFont is asked for points, so the expected value
        // goes through the same conversion. With a tolerance of 1e-9, a size such as 9.5 may not
        // be rounded on the way.
        EXPECT_NEAR(f.pointSizeF(), pointSizeForPixels(size), 1e-9);
        EXPECT_EQ(f.weight(), QFont::DemiBold);
    }
    EXPECT_TRUE(hasTabularDigits(withMonospacedDigits(systemFont(12, FontWeight::bold))));
    EXPECT_TRUE(hasTabularDigits(systemFont(12, FontWeight::regular, FontDesign::monospaced)));
}

TEST(Symbols, EveryNamedSymbolHasAFile) {
    std::vector<std::string_view> named{"info.circle", "chevron.right", "apple.logo", "terminal", "magnifyingglass",
                                        "xmark.circle.fill"};
    // Tabs and metrics are taken from their full lists of cases, so a new case whose symbol has no
    // file fails here without this test being edited.
    for (HeltorTab tab : HeltorTab::allCases()) named.push_back(tab.sfSymbol());
    for (MetricType type : MetricType::allCases()) named.push_back(type.sfSymbol());
    for (auto name : named) EXPECT_TRUE(Symbols::exists(name)) << name;

    // Every file in the table loads and draws something.
    for (auto name : Symbols::names()) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory; without the fill, leftover bytes could be
        // counted as ink below.
        image.fill(Qt::transparent);
        QPainter p(&image);
        ASSERT_TRUE(Symbols::paint(p, name, QRectF(0, 0, 24, 24), Qt::black)) << name;
        // Painting is ended before the pixels are read back.
        p.end();
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
        // More than 20 of the 576 pixels must have some opacity, so a file that loads but draws
        // nothing, or next to nothing, is caught.
        EXPECT_GT(inked, 20) << name;
    }
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // An unknown name is reported through the return value. No pixels are read here, so this image
    // is not filled first.
    EXPECT_FALSE(Symbols::paint(p, "no.such.symbol", QRectF(0, 0, 8, 8), Qt::black));
}

TEST(BuildingBlocks, SizesFollowTheirParameters) {
    IconTile tile("cpu", Qt::blue, 22);
    EXPECT_EQ(tile.sizeHint(), QSize(22, 22));
    // For a tile of 22 the radius is 22 * 0.28 = 6.16, and the symbol is half the tile, 11.
    EXPECT_NEAR(tile.cornerRadius(), 6.16, 1e-9);
    EXPECT_NEAR(tile.symbolFontSize(), 11, 1e-9);

    PanelTitle plain(QStringLiteral("Load"), std::nullopt, Qt::blue);
    EXPECT_EQ(plain.iconTile(), nullptr);
    PanelTitle titled(QStringLiteral("Load"), "cpu", Qt::blue);
    // Stops the test if there is no tile, since the next line follows the pointer. A title without
    // a symbol has none, as checked above.
    ASSERT_NE(titled.iconTile(), nullptr);
    EXPECT_EQ(titled.iconTile()->sizeHint(), QSize(22, 22));

    StatTile stat(QStringLiteral("CPU"), "cpu", Qt::blue, QStringLiteral("42"), QStringLiteral("%"), QString());
    // The tile is made only 10 high, yet both hints must still ask for at least 98.
    stat.resize(200, 10);
    EXPECT_GE(stat.minimumSizeHint().height(), 98);
    EXPECT_GE(stat.sizeHint().height(), 98);

    UsageBarView bar(0.5, Qt::green);
    EXPECT_EQ(bar.sizeHint().height(), 5);
    GaugeView gauge(0.5, 8, 100, Qt::green);
    EXPECT_EQ(gauge.sizeHint(), QSize(100, 100));
    EXPECT_NEAR(gauge.centreFontSize(), 28, 1e-9);

    Panel panel(new QWidget);
    EXPECT_EQ(panel.padding(), 16);
    EXPECT_EQ(panel.layout()->contentsMargins(), QMargins(16, 16, 16, 16));

    UnavailableNote note(QStringLiteral("No sensor"));
    note.resize(400, 40);
    EXPECT_TRUE(Symbols::exists("info.circle"));

    // A long message wraps within 380 points however wide the space is.
    EmptyState empty("terminal", QStringLiteral("Nothing"), QString(QStringLiteral("word ")).repeated(60));
    EXPECT_LE(empty.messageLabel()->sizeHint().width(), 380);
    // Asking for 10000 must give the same height as asking for 380, which shows that the wider
    // space is not used for longer lines.
    EXPECT_EQ(empty.messageLabel()->heightForWidth(10000), empty.messageLabel()->heightForWidth(380));
    // Sixty words do not fit on one line of 380, so a height of at least two title lines shows
    // that the message wrapped and was not cut to a single line.
    EXPECT_GE(empty.messageLabel()->heightForWidth(380), 2 * empty.titleLabel()->sizeHint().height());
}

TEST(BuildingBlocks, BigValueShrinksBeforeItTruncates) {
    BigValue value(QStringLiteral("123456"), QStringLiteral("MB/s"), 22);
    const int natural = value.sizeHint().width();
    EXPECT_EQ(value.scaleForWidth(natural), 1.0);
    // At four fifths of the natural width the text must shrink, but may not go below the floor of
    // 0.6.
    const double squeezed = value.scaleForWidth(natural * 0.8);
    EXPECT_LT(squeezed, 1.0);
    EXPECT_GE(squeezed, 0.6);
    // A width of 5 would need a far smaller factor than 0.6; the scale stops there and what still
    // does not fit is left to truncation.
    EXPECT_EQ(value.scaleForWidth(5), 0.6);

    BigValue noUnit(QStringLiteral("42"), QString(), 22);
    BigValue absent(QStringLiteral("42"), std::nullopt, 22);
    // An empty unit must take no room, so its hint equals that of a value with no unit at all.
    EXPECT_EQ(noUnit.sizeHint(), absent.sizeHint());
    EXPECT_EQ(accessibleText(&noUnit, QAccessible::Name), QStringLiteral("42"));
    EXPECT_EQ(accessibleText(&value, QAccessible::Name), QStringLiteral("123456 MB/s"));

    // A value may be an app's name: its control characters show as U+FFFD.
    value.setValue(QStringLiteral("top\nsecret\x07"), std::nullopt);
    EXPECT_EQ(value.value(), QStringLiteral("top\uFFFDsecret\uFFFD"));
    // The constructor must replace control characters just as setValue does; each one becomes one
    // U+FFFD, so the length of the text is kept.
    EXPECT_EQ(BigValue(QStringLiteral("a\rb"), std::nullopt, 22).value(), QStringLiteral("a\uFFFDb"));
}

TEST(BuildingBlocks, AccessibilityOfMetersAndTiles) {
    Meter meter(0.379, Qt::blue, 3);
    // The percentage is cut, not rounded: 0.379 is 37.9 percent and is spoken as 37.
    EXPECT_EQ(accessibleText(&meter, QAccessible::Value), QStringLiteral("37 percent"));

    int runs = 0;
    StatTile button(QStringLiteral("CPU"), "cpu", Qt::blue, QStringLiteral("42"), QStringLiteral("%"),
                    QStringLiteral("8 cores"), 0.42, [&runs] { ++runs; });
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("CPU, 42 %, 8 cores"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Opens cpu details."));
    // A tile with an action is one button to a screen reader. Its title, value and caption are
    // already joined in the name, so its inner parts are not offered again as children; the tile
    // without an action, further down, does have children.
    EXPECT_EQ(iface->childCount(), 0);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The count is read straight after doAction with no event processing between, so the action
    // must have run before that call returned.
    EXPECT_EQ(runs, 1);

    // A click anywhere inside the tile, padding included, runs the action once.
    button.resize(200, 100);
    // In a tile of 200 by 100 the point (3, 95) is 3 from the left edge and 5 from the bottom. The
    // events go directly to the tile, which is never shown.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 95), QPointF(3, 95), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 95), QPointF(3, 95), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&button, &press);
    QApplication::sendEvent(&button, &release);
    // One run came from the accessibility press above and one from this click; a tile acting on
    // both press and release would give 3.
    EXPECT_EQ(runs, 2);

    StatTile emptyCaption(QStringLiteral("Memory"), "memorychip", Qt::blue, QStringLiteral("8"), std::nullopt,
                          QString(), std::nullopt, [] {});
    // An empty caption still leaves its separator, so the label ends in a comma and a space.
    EXPECT_EQ(emptyCaption.accessibleLabel(), QStringLiteral("Memory, 8, "));
    // The hint is made from the title in lower case, not from the symbol, which is "memorychip"
    // here.
    EXPECT_EQ(emptyCaption.accessibleHint(), QStringLiteral("Opens memory details."));

    // A tile's value may be an app's name: spoken as BigValue draws it, its controls replaced and
    // the isolation a presenter gave it kept.
    StatTile named(QStringLiteral("Busiest App"), "crown", Qt::blue, QStringLiteral("\u2068rlo\u202Exyz\u2069"),
                   std::nullopt, QStringLiteral("evil\u200F 9.0%"), std::nullopt, [] {});
    // The value holds the override U+202E, and then the isolates around it are replaced along with
    // it: three U+FFFD in all. The mark U+200F in the caption is replaced too.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&named)->text(QAccessible::Name),
              QStringLiteral("Busiest App, \uFFFDrlo\uFFFDxyz\uFFFD, evil\uFFFD 9.0%"));
    // Here the isolate pair encloses plain letters only, so it is kept. The title and the caption
    // stay as they were, since setValue changes just the value and unit.
    named.setValue(QStringLiteral("\u2068vxspin\u2069"), std::nullopt);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&named)->text(QAccessible::Name),
              QStringLiteral("Busiest App, \u2068vxspin\u2069, evil\uFFFD 9.0%"));

    StatTile plain(QStringLiteral("CPU"), "cpu", Qt::blue, QStringLiteral("42"), QStringLiteral("%"), QString());
    QAccessibleInterface* plainIface = QAccessible::queryAccessibleInterface(&plain);
    EXPECT_NE(plainIface->role(), QAccessible::Button);
    EXPECT_GT(plainIface->childCount(), 0);

    LegendDot dot(Qt::red, QStringLiteral("User"), QStringLiteral("12%"));
    EXPECT_EQ(accessibleText(&dot, QAccessible::Name), QStringLiteral("User, 12%"));
}

// A tile with an action is a button to the keyboard as well: a Tab stop in its drawn place, ringed,
// that Space, Return and Enter run once a press (not again while held, not with a modifier held).
// A tile without one, or whose action is taken away, is passed over.
TEST(BuildingBlocks, ATileWithAnActionIsATabStopThatSpaceAndEnterRun) {
    QWidget window;
    window.setPalette(Theme::palette(Appearance::light));
    auto* row = new QHBoxLayout(&window);
    int runs = 0;
    auto* before = new QPushButton(QStringLiteral("Before"));
    auto* acting = new StatTile(QStringLiteral("Busiest App"), "crown", Qt::blue, QStringLiteral("Firefox"),
                                std::nullopt, QStringLiteral("241%"), std::nullopt, [&runs] { ++runs; });
    auto* plain = new StatTile(QStringLiteral("CPU"), "cpu", Qt::blue, QStringLiteral("42"), QStringLiteral("%"), QString());
    auto* after = new QPushButton(QStringLiteral("After"));
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(acting), static_cast<QWidget*>(plain),
                       static_cast<QWidget*>(after)}) {
        // Adding a widget to the window's layout makes the window its parent, so the widgets made
        // with new are deleted with it.
        row->addWidget(w);
    }
    window.resize(700, 140);
    // Focus is given only in an active window; without this focusWidget() could not name the tile
    // and the checks below would mean nothing.
    ASSERT_TRUE(heltor::testing::activate(window));
    EXPECT_TRUE(heltor::testing::tabFollowsDrawnOrder(window));
    EXPECT_TRUE(isFocusStop(acting));
    EXPECT_FALSE(isFocusStop(plain));

    before->setFocus(Qt::TabFocusReason);
    heltor::testing::pressKey(window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), acting);
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        // How often the action must run for this one key event.
        int runs;
    };
    // Enter on the numeric pad arrives with KeypadModifier set, so that modifier must not block
    // the action as Control does.
    for (const Press& p : {Press{Qt::Key_Space, Qt::NoModifier, false, 1}, Press{Qt::Key_Return, Qt::NoModifier, false, 1},
                           Press{Qt::Key_Enter, Qt::KeypadModifier, false, 1}, Press{Qt::Key_Space, Qt::NoModifier, true, 0},
                           Press{Qt::Key_Return, Qt::ControlModifier, false, 0}, Press{Qt::Key_A, Qt::NoModifier, false, 0}}) {
        // Names the key, such as "Ctrl+Return", in a failure, as all cases fail on the same line.
        SCOPED_TRACE(QKeySequence(p.key | p.modifiers).toString().toStdString() + (p.autoRepeat ? " held" : ""));
        // The tile's action adds to this same counter, so it is cleared to count each press by
        // itself.
        runs = 0;
        QKeyEvent key(QEvent::KeyPress, p.key, p.modifiers, QString(), p.autoRepeat);
        QApplication::sendEvent(acting, &key);
        EXPECT_EQ(runs, p.runs);
    }
    heltor::testing::pressKey(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "past the tile without an action";

    acting->setAction({});
    EXPECT_FALSE(isFocusStop(acting));
}

TEST(BuildingBlocks, OutsideTextIsShownPlainAndWithoutControlCharacters) {
    TextLabel label(QStringLiteral("<b>evil</b>\x1b[2Jname\n"));
    // The tags stay as typed characters. The escape character and the newline each become one
    // U+FFFD, while the "[2J" after the escape is ordinary text and remains.
    EXPECT_EQ(label.text(), QStringLiteral("<b>evil</b>\uFFFD[2Jname\uFFFD"));
}

TEST(BuildingBlocks, AWrappedLabelsHeightFollowsItsTextFontAndLimits) {
    // Heights are kept per width; each change must be measured anew.
    TextLabel label(QStringLiteral("one two"));
    // Zero lifts the limit on lines; the ten-word text below could not grow past two lines
    // otherwise.
    label.setMaximumLines(0);
    label.setFont(systemFont(12));
    // The width is measured in the label's own font rather than fixed, so "one two" fits on one
    // line and the ten words need more than two whatever font the platform supplies.
    const int wordWidth = QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("three four"));
    const int oneLine = label.heightForWidth(wordWidth);
    label.setText(QStringLiteral("one two three four five six seven eight nine ten"));
    EXPECT_GT(label.heightForWidth(wordWidth), 2 * oneLine);
    const int narrow = label.heightForWidth(wordWidth);
    label.setFont(systemFont(24));
    EXPECT_GT(label.heightForWidth(wordWidth), narrow);
    label.setMaximumLines(2);
    // Ten words need more than two lines at this width, so the height is exactly the limit: two
    // line heights of the new, larger font, put through pixelsUp.
    EXPECT_EQ(label.heightForWidth(wordWidth), pixelsUp(2 * QFontMetricsF(label.font()).height()));
    label.setMaximumLines(0);
    const int wide = label.heightForWidth(4000);
    // The limit was measured with the font at 12 and the label is now at 24, so even in a space of
    // 4000 the text has to wrap and grow taller.
    label.setMaximumTextWidth(wordWidth);
    EXPECT_GT(label.heightForWidth(4000), wide);
}

TEST(BuildingBlocks, ANewTextOfTheSameWidthLeavesTheLayoutsAlone) {
    // Counts the requests to lay the parent out again.
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::LayoutRequest) ++count;
            return false;
        }
    } requests;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* figure = new TextLabel(QStringLiteral("12%"));
    // Digits of equal width are what make "12%" and "13%" equally wide; in a font with
    // proportional digits the new figure could ask for a layout.
    figure->setFont(withMonospacedDigits(systemFont(12)));
    auto* wrapped = new TextLabel(QStringLiteral("Busiest: Builder"));
    wrapped->setMaximumLines(0);
    column->addWidget(figure);
    column->addWidget(wrapped);
    window.show();
    QApplication::processEvents();
    // Installed after the first layout is done, so the requests that showing the window causes are
    // not counted.
    window.installEventFilter(&requests);
    // A reading's new figure, as wide as the last: nothing to lay out.
    figure->setText(QStringLiteral("13%"));
    // Layout requests are posted, so they reach the filter only when events are processed; the
    // count would be 0 before this in any case.
    QApplication::processEvents();
    EXPECT_EQ(requests.count, 0);
    // A wider one, and any new wrapped text: laid out again.
    figure->setText(QStringLiteral("100%"));
    QApplication::processEvents();
    EXPECT_EQ(requests.count, 1);
    wrapped->setText(QStringLiteral("Busiest: Compiler"));
    QApplication::processEvents();
    // The count runs on: one request for the wider figure and one for the wrapped text.
    EXPECT_EQ(requests.count, 2);
}

TEST(TimeSeriesChart, CollectsReadingsUntilASeriesHasTwoPoints) {
    TimeSeriesChart chart({ChartSeries("CPU", Qt::blue, points({{0, 10}}))}, std::nullopt, 120, true, percentFormat);
    EXPECT_FALSE(chart.hasChart());
    // The chart asks for its full height while it has nothing to draw yet, so the space does not
    // change when readings arrive.
    EXPECT_EQ(chart.sizeHint().height(), 120);
    EXPECT_EQ(accessibleText(&chart, QAccessible::Name), QStringLiteral("Collecting readings…"));
    TimeSeriesChart none({}, std::nullopt, 80, true, percentFormat);
    EXPECT_FALSE(none.hasChart());

    // One series with two points is enough for a chart, even beside a series that is still empty.
    chart.setSeries({ChartSeries("CPU", Qt::blue, points({{0, 12}, {60, 37}})), ChartSeries("GPU", Qt::red, {})});
    EXPECT_TRUE(chart.hasChart());
    // With no maximum given, the ceiling is taken from the data and rounded up: a highest value of
    // 37 gives 50.
    EXPECT_EQ(chart.ceiling(), 50);
    // 30 is equally far from the points at 0 and 60. The readout names a real point, 12, and not
    // the 24.5 that lies between them.
    const QStringList lines = chart.readoutLines(Date::fromReference(30));
    ASSERT_EQ(lines.size(), 2) << "the time, then only the series with points";
    EXPECT_EQ(lines[1], QStringLiteral("CPU\t12%")) << "a tie goes to the earlier point";

    chart.setYMax(1.0);
    chart.setSeries({ChartSeries("CPU", Qt::blue, points({{0, 1.4}, {60, 0.2}}))});
    // A maximum that is set wins over the data: 1.4 does not raise the ceiling above 1.0, though
    // the readout still gives 1.4.
    EXPECT_EQ(chart.ceiling(), 1.0);
    EXPECT_EQ(chart.readoutLines(Date::fromReference(0))[1], QStringLiteral("CPU\t1.4%")) << "the true value";
}

TEST(TimeSeriesChart, HoverFollowsThePointerAndLeavesWithIt) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* chart = new TimeSeriesChart({ChartSeries("CPU", Qt::blue, points({{0, 10}, {100, 20}, {200, 30}}))},
                                      std::nullopt, 120, true, percentFormat);
    layout->addWidget(chart);
    window.resize(400, 200);
    window.show();
    // The layout must have given the chart its size before plotRect() is read, as the pointer
    // positions below are derived from it.
    QApplication::processEvents();

    const QRectF plot = chart->plotRect();
    const QPointF mid(plot.left() + plot.width() / 2, plot.center().y());
    // Sent straight to the chart with no button held, so the test needs neither a real pointer nor
    // mouse tracking.
    QMouseEvent move(QEvent::MouseMove, mid, chart->mapToGlobal(mid), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(chart, &move);
    ASSERT_TRUE(chart->hoverDate().has_value());
    // The times run from 0 to 200, so the middle of the plot is 100. The line below checks the way
    // back, from time to position.
    EXPECT_NEAR(chart->hoverDate()->secondsSinceReferenceDate, 100, 1.0);
    EXPECT_NEAR(*chart->xForDate(Date::fromReference(100)), mid.x(), 1e-6);

    const QPointF outside(plot.right() + 3, plot.center().y());
    QMouseEvent away(QEvent::MouseMove, outside, chart->mapToGlobal(outside), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(chart, &away);
    EXPECT_FALSE(chart->hoverDate().has_value()) << "past the plot no time is under the pointer";

    // The move out of the plot has cleared the hover, so it is set again; otherwise there would be
    // nothing for the leave event to clear.
    QApplication::sendEvent(chart, &move);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart, &leave);
    EXPECT_FALSE(chart->hoverDate().has_value());
}

TEST(Components, RepaintOnlyWhenAValueChanged) {
    struct Case {
        const char* name;
        // Both setters below cast to the type made here, so the three functions of a case must
        // agree on it.
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> same;
        std::function<void(QWidget*)> changed;
    };
    const std::vector<Case> cases{
        {"Meter", [] { return new Meter(0.4, Qt::blue, 4); },
         [](QWidget* w) { static_cast<Meter*>(w)->setValue(0.4); },
         [](QWidget* w) { static_cast<Meter*>(w)->setValue(0.5); }},
        {"BigValue", [] { return new BigValue(QStringLiteral("4"), QStringLiteral("GB"), 22); },
         [](QWidget* w) { static_cast<BigValue*>(w)->setValue(QStringLiteral("4"), QStringLiteral("GB")); },
         [](QWidget* w) { static_cast<BigValue*>(w)->setValue(QStringLiteral("5"), QStringLiteral("GB")); }},
        {"TextLabel", [] { return new TextLabel(QStringLiteral("a")); },
         [](QWidget* w) { static_cast<TextLabel*>(w)->setText(QStringLiteral("a")); },
         [](QWidget* w) { static_cast<TextLabel*>(w)->setText(QStringLiteral("b")); }},
        {"Sparkline", [] { return new Sparkline({1, 2, 3}, Qt::blue, std::nullopt); },
         [](QWidget* w) { static_cast<Sparkline*>(w)->setValues({1, 2, 3}); },
         [](QWidget* w) { static_cast<Sparkline*>(w)->setValues({1, 2, 4}); }},
        {"GaugeView", [] { return new GaugeView(0.3, 6, 60, Qt::blue); },
         [](QWidget* w) { static_cast<GaugeView*>(w)->setValue(0.3); },
         [](QWidget* w) { static_cast<GaugeView*>(w)->setValue(0.31); }},
        {"TimeSeriesChart",
         [] {
             return new TimeSeriesChart({ChartSeries("A", Qt::blue, points({{0, 1}, {1, 2}}))}, std::nullopt, 80, true,
                                        percentFormat);
         },
         [](QWidget* w) {
             // Builds a new list with equal points, so the chart has to compare contents to see
             // that nothing changed; the changed case differs only in its last value, 3 for 2.
             static_cast<TimeSeriesChart*>(w)->setSeries({ChartSeries("A", Qt::blue, points({{0, 1}, {1, 2}}))});
         },
         [](QWidget* w) {
             static_cast<TimeSeriesChart*>(w)->setSeries({ChartSeries("A", Qt::blue, points({{0, 1}, {1, 3}}))});
         }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> w(c.make());
        w->resize(160, 80);
        w->show();
        QApplication::processEvents();
        // Made after the first paints have been processed, so the count starts at zero for a
        // widget already on screen. It is declared after the widget and therefore goes before it.
        PaintCounter counter(w.get());
        c.same(w.get());
        // A repaint is asked for now and done later, so the queue is drained before the count is
        // read.
        QApplication::processEvents();
        EXPECT_EQ(counter.count, 0) << c.name << " repainted for an unchanged value";
        c.changed(w.get());
        QApplication::processEvents();
        // Only a lower bound, because the platform may paint more than once for one change.
        EXPECT_GE(counter.count, 1) << c.name << " did not repaint for a new value";
    }
}

TEST(PanelStyle, DefaultsOutsideAPanelAndTheRootsValuesInside) {
    QWidget outside;
    scaledFont(&outside, 12);
    EXPECT_NEAR(outside.font().pointSizeF(), pointSizeForPixels(12), 1e-9);
    adaptiveSecondary(&outside);
    expectColor(outside.palette().color(QPalette::WindowText), 1, 1, 1, 0.93, "white at 0.93 outside");
    EXPECT_EQ(PanelStyle::of(&outside).glassVariant, GlassVariant::a);
    EXPECT_EQ(PanelStyle::of(&outside).glassOpacity, 0.0);

    QWidget root;
    // A grandchild of the root, so the style has to pass through a widget between them that has
    // none set on it.
    auto* inner = new QWidget(new QWidget(&root));
    // Asked for once, before any style is set. The loop below changes only the root's style, so
    // the request must be remembered and applied again each time.
    scaledFont(inner, 12, FontWeight::bold);
    adaptiveSecondary(inner);
    struct Case {
        double scale, brightness;
        bool dark;
        double size, level;
    };
    // The size is 12 times the scale: 15.6, 9.6 and 12. The grey level is the brightness for light
    // text and one minus it for dark: 0.8 gives 0.2 when dark and 0.8 when not, and 1.0 dark gives
    // black.
    const Case cases[] = {{1.3, 0.8, true, 15.6, 0.2}, {0.8, 0.8, false, 9.6, 0.8}, {1.0, 1.0, true, 12, 0.0}};
    for (const auto& c : cases) {
        PanelStyle style;
        style.textScale = c.scale;
        style.textColorBrightness = c.brightness;
        style.textColorIsDark = c.dark;
        PanelStyle::set(&root, style);
        // Read straight after the style is set, with no events processed between, so the
        // descendants must be updated within that call.
        EXPECT_NEAR(inner->font().pointSizeF(), pointSizeForPixels(c.size), 1e-9) << c.scale;
        EXPECT_EQ(inner->font().weight(), QFont::Bold);
        expectColor(inner->palette().color(QPalette::WindowText), c.level, c.level, c.level, 0.93, "adaptive grey");
    }

    // A widget moved into the panel takes its style.
    auto* late = new QWidget;
    scaledFont(late, 10);
    late->setParent(&root);
    // The last case left the root at scale 1.0, so the size is still 10 after the move; the scale
    // of 2 set next takes it to 20 and shows that the widget now follows the root.
    EXPECT_NEAR(late->font().pointSizeF(), pointSizeForPixels(10 * 1.0), 1e-9);
    PanelStyle bigger;
    bigger.textScale = 2;
    PanelStyle::set(&root, bigger);
    EXPECT_NEAR(late->font().pointSizeF(), pointSizeForPixels(20), 1e-9);
}
