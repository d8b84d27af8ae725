#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/Platform/Background.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/PanelStyle.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Popover/GlassMorphicCard.h"
#include "Heltor/Views/Popover/QuickPanelCards.h"
#include "Heltor/Views/Popover/QuickPanelView.h"
#include "Shared/Formatters.h"
#include "MonitorFixture.h"
#include "PanelFixtures.h"
#include "Views/FocusWalk.h"
#include "Views/Dashboard/AccessibleTree.h"
#include "support/AccessibleTree.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"
#include "support/ScreenReaderListening.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

using Sections = std::vector<PopoverSection>;

AppGroup app(const std::string& name, double cpu, uint64_t memory, int32_t pid) {
    AppGroup g;
    g.id = name;
    g.name = name;
    g.cpuPercent = cpu;
    g.memoryBytes = memory;
    ProcessUsageItem p;
    p.id = pid;
    p.name = name;
    p.isMain = true;
    g.processes = {p};
    return g;
}

// Every accessible element under a node, depth first.
void collect(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) collect(child, out);
    }
}

QAccessibleInterface* named(const std::vector<QAccessibleInterface*>& nodes, QAccessible::Role role, const QString& name) {
    for (auto* n : nodes) {
        if (n->role() == role && n->text(QAccessible::Name) == name) return n;
    }
    return nullptr;
}

// A process scan that holds until the test lets it finish.
class GatedScanner final : public hub::ProcessScanner {
public:
    hub::FullSnapshot scan(const hub::ProcessScanOptions&) override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return snapshot_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    hub::FullSnapshot snapshot_;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int started_ = 0;
};

// A panel with every section over a laptop's reading, the system monitor installed, opened as
// the tray opens it.
struct OpenLaptopPanel {
    PanelHarness h;
    MonitorFixture apps{true};
    std::shared_ptr<SystemMonitorLocator> locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    QuickPanelHost host;
    OpenLaptopPanel() {
        // The light palette, which the application sets when the desktop states no preference.
        host.setPalette(Theme::palette(Appearance::light));
        h.showAllSections();
        locator->locate();
        h.state->updateMetrics(laptopReading());
        host.setContentFactory([this] { return new QuickPanelView(h.context, locator); });
        host.open(QRect(100, 0, 24, 24));
        QApplication::processEvents();
    }
};

}  // namespace

TEST(QuickPanel, ShowsTheEnabledCardsInTheSavedOrderAndFollowsTheSettings) {
    PanelHarness h;
    MonitorFixture apps(false);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    h.state->updateMetrics(laptopReading());
    h.state->settings().setSectionOrder({PopoverSection::processes, PopoverSection::memory, PopoverSection::battery, PopoverSection::cpu,
                              PopoverSection::disk, PopoverSection::gpu, PopoverSection::wifi, PopoverSection::network,
                              PopoverSection::system});
    h.state->settings().setSectionOn(PopoverSection::disk, true);
    h.state->settings().setSectionOn(PopoverSection::system, false);

    QuickPanelView view(h.context, locator);
    view.resize(300, 700);
    view.show();
    EXPECT_EQ(view.shownSections(), (Sections{PopoverSection::processes, PopoverSection::memory, PopoverSection::battery,
                                              PopoverSection::cpu, PopoverSection::disk, PopoverSection::gpu}));
    const auto value = [&](PopoverSection s) { return view.card(s) ? view.card(s)->headline() : QString("(none)"); };
    EXPECT_EQ(value(PopoverSection::cpu), "45%");
    EXPECT_EQ(value(PopoverSection::battery), "87%");
    EXPECT_EQ(value(PopoverSection::gpu), "42%");

    // A new reading shows at once, in the same cards.
    QPointer<QuickPanelCard> cpu = view.card(PopoverSection::cpu);
    QPointer<QuickPanelCard> processes = view.card(PopoverSection::processes);
    h.state->updateMetrics(laptopReading(7.0e8 + 2, 0.999));
    EXPECT_EQ(value(PopoverSection::cpu), "99%");
    EXPECT_EQ(view.card(PopoverSection::cpu), cpu.data());

    // Hiding a section removes its card; moving one keeps every card and its state.
    auto* picker = static_cast<TopProcessesCardView*>(processes.data())->picker();
    picker->setCurrentIndex(1);
    h.state->settings().setSectionOn(PopoverSection::memory, false);
    EXPECT_EQ(view.card(PopoverSection::memory), nullptr);
    h.state->settings().setSectionOrder({PopoverSection::cpu, PopoverSection::processes, PopoverSection::memory, PopoverSection::battery,
                              PopoverSection::disk, PopoverSection::gpu, PopoverSection::wifi, PopoverSection::network,
                              PopoverSection::system});
    EXPECT_EQ(view.shownSections(), (Sections{PopoverSection::cpu, PopoverSection::processes, PopoverSection::battery,
                                              PopoverSection::disk, PopoverSection::gpu}));
    EXPECT_EQ(view.card(PopoverSection::cpu), cpu.data());
    ASSERT_EQ(view.card(PopoverSection::processes), processes.data());
    EXPECT_EQ(static_cast<TopProcessesCardView*>(processes.data())->shownMetric(), QuickPanel::TopMetric::memory);
    QApplication::processEvents();
    EXPECT_LT(cpu->mapTo(&view, QPoint()).y(), processes->mapTo(&view, QPoint()).y()) << "drawn in the new order";

    // The battery section needs a battery in the latest reading, and leaves no gap without one.
    h.state->updateMetrics(vmReading(7.0e8 + 4));
    EXPECT_EQ(view.shownSections(), (Sections{PopoverSection::cpu, PopoverSection::processes, PopoverSection::disk,
                                              PopoverSection::gpu}));

    // With every section off only the header and the footer are left.
    for (const PopoverSection section : {PopoverSection::cpu, PopoverSection::processes, PopoverSection::disk,
                                         PopoverSection::gpu, PopoverSection::battery}) {
        h.state->settings().setSectionOn(section, false);
    }
    EXPECT_TRUE(view.shownSections().empty());
    EXPECT_TRUE(cpu.isNull() && processes.isNull());
    EXPECT_FALSE(view.scrollArea()->verticalScrollBar()->isVisible()) << "no scroll bar, ever";
}

TEST(QuickPanel, TheGlassAndTextSettingsReachThePanelAndNothingElse) {
    PanelHarness h;
    MonitorFixture apps(false);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    h.state->updateMetrics(laptopReading());
    h.state->settings().setGlassVariant(GlassVariant::c);
    h.state->settings().setGlassOpacity(0.35);
    h.state->settings().setTextScale(1.3);
    h.state->settings().setTextColorBrightness(0.7);

    QWidget outside;
    outside.setPalette(Theme::palette(Appearance::dark));
    auto* view = new QuickPanelView(h.context, locator, &outside);
    auto* neighbour = new QWidget(&outside);
    QuickPanelCard* cpu = view->card(PopoverSection::cpu);
    ASSERT_NE(cpu, nullptr);
    const PanelStyle inside = PanelStyle::of(cpu->findChild<GlassMorphicCard*>());
    EXPECT_EQ(inside.glassVariant, GlassVariant::c);
    EXPECT_EQ(inside.glassOpacity, 0.35);
    EXPECT_EQ(inside.textScale, 1.3);
    EXPECT_EQ(inside.textColorBrightness, 0.7);
    EXPECT_FALSE(inside.textColorIsDark);
    EXPECT_EQ(PanelStyle::of(neighbour), PanelStyle{}) << "outside the panel the defaults hold";
    EXPECT_EQ(view->palette().color(QPalette::WindowText), QColor::fromRgbF(0.7f, 0.7f, 0.7f));

    // Every text of a card is set at its base size times the scale.
    const auto sizes = [&] {
        std::set<double> out;
        for (auto* label : cpu->findChildren<TextLabel*>()) out.insert(std::round(label->font().pointSizeF() * 100) / 100);
        return out;
    };
    const std::set<double> expected13 = {std::round(pointSizeForPixels(13) * 100) / 100,
                                         std::round(pointSizeForPixels(15.6) * 100) / 100};
    EXPECT_EQ(sizes(), expected13) << "10 and 12 at 1.3";

    // A change in the Settings window shows at once; so does the appearance, flipping the grey.
    h.state->settings().setTextScale(1.0);
    EXPECT_EQ(sizes(), (std::set<double>{std::round(pointSizeForPixels(10) * 100) / 100,
                                         std::round(pointSizeForPixels(12) * 100) / 100}));
    outside.setPalette(Theme::palette(Appearance::light));
    QApplication::processEvents();
    EXPECT_TRUE(PanelStyle::of(cpu).textColorIsDark);
    EXPECT_NEAR(view->palette().color(QPalette::WindowText).redF(), 0.3, 1e-3);
    h.state->settings().setTextColorBrightness(1.0);
    EXPECT_EQ(view->palette().color(QPalette::WindowText), QColor(Qt::black)) << "full brightness: black on light";
}

// The chosen segment's pill is a fixed grey; the label on it follows the text contrast the user
// set, and must still be read at the lowest one.
TEST(QuickPanel, TheChosenSegmentStaysLegibleAtEveryTextContrast) {
    PanelHarness h;
    MonitorFixture apps(false);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget outside;
        outside.setPalette(Theme::palette(appearance));
        auto* view = new QuickPanelView(h.context, locator, &outside);
        auto* card = static_cast<TopProcessesCardView*>(view->card(PopoverSection::processes));
        ASSERT_NE(card, nullptr);
        SegmentedControl* picker = card->picker();
        view->resize(QuickPanelView::kWidth, view->contentHeight());
        outside.show();
        QApplication::processEvents();
        ASSERT_GT(picker->height(), 0);
        for (const double contrast : {0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}) {
            SCOPED_TRACE(::testing::Message() << (appearance == Appearance::dark ? "dark " : "light ") << contrast);
            h.state->settings().setTextColorBrightness(contrast);
            const QColor pill = picker->pillColor();
            EXPECT_GE(contrastRatio(picker->labelColor(picker->currentIndex()), pill), 4.5);
            // The painted label: some pixel of the chosen segment stands well off the pill.
            QImage image(picker->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            picker->render(&image);
            const QRect chosen = picker->segmentRect(picker->currentIndex()).toAlignedRect().adjusted(4, 3, -4, -3);
            double strongest = 1;
            for (int y = chosen.top(); y <= chosen.bottom(); ++y) {
                for (int x = chosen.left(); x <= chosen.right(); ++x) {
                    strongest = std::max(strongest, contrastRatio(QColor::fromRgba(image.pixel(x, y)), pill));
                }
            }
            EXPECT_GE(strongest, 4.5);
            if (contrast == 0.4) {
                QImage shot(card->size(), QImage::Format_ARGB32_Premultiplied);
                shot.fill(Theme::palette(appearance).color(QPalette::Window));
                card->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
                QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
                EXPECT_TRUE(shot.save(QStringLiteral(VEXLOR_SCREENSHOTS "/quick-panel-top-processes-contrast40-%1.png")
                                          .arg(appearance == Appearance::dark ? QStringLiteral("dark")
                                                                              : QStringLiteral("light"))));
            }
        }
    }
}

TEST(QuickPanel, TopProcessesListTheBusiestAppFirstAndRefreshOnlyWhileOpen) {
    ScopedLocale english;
    PanelHarness h;
    hub::FullSnapshot snap;
    // A process spinning a core, among quieter ones.
    snap.appGroups = {app("editor", 2.5, 900 << 20, 11), app("spinner", 99.8, 4 << 20, 12), app("browser", 12.7, 3 * GiB, 13)};
    h.hub.processes->setSnapshot(snap);

    {
        // Closed: the card waits without scanning.
        TopProcessesCardView card(*h.state, 5ms);
        EXPECT_EQ(card.shownRows().size(), 0u);
        pumpMainThreadFor(60ms);
        EXPECT_EQ(h.hub.processes->count(), 0u);
    }
    h.state->selection().setPopoverVisible(true);
    TopProcessesCardView card(*h.state, 5ms);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !card.shownRows().empty(); }));
    EXPECT_EQ(card.shownRows().front(), (QuickPanel::TopProcessRow{12, "spinner", "100%"}));
    EXPECT_EQ(card.headline(), "\u2068spinner\u2069 100%");
    // It keeps scanning while open, each scan after the last has finished.
    EXPECT_TRUE(pumpMainThreadUntil([&] { return h.hub.processes->count() >= 3; }));
    // The other metric shows at once, without waiting for a scan.
    card.picker()->setCurrentIndex(1);
    EXPECT_EQ(card.shownMetric(), QuickPanel::TopMetric::memory);
    EXPECT_EQ(card.shownRows().front().name, "browser");
    EXPECT_EQ(card.shownRows().front().value, QString::fromStdString(Formatters::formatBytes(3 * GiB)));
}

TEST(QuickPanel, AScanThatEndsAfterThePanelClosedStartsNoOther) {
    HubFixture hub;
    auto gated = std::make_shared<GatedScanner>();
    gated->snapshot_.appGroups = {app("spinner", 99.8, 1 << 20, 12)};
    AppStateServices services = hub.services();
    services.processes = gated;
    AppState state(services);
    state.selection().setPopoverVisible(true);
    auto* card = new TopProcessesCardView(state, 5ms);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return gated->started() == 1; }));
    delete card;  // the panel closes while the scan runs
    state.selection().setPopoverVisible(false);
    bool listed = false;
    QObject::connect(&state.processes(), &Processes::topProcessesChanged, [&] { listed = true; });
    const std::uint64_t dropped = Background::droppedDeliveries();
    gated->open();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return listed; })) << "the hub still takes the scan in";
    // The card's loop would go on from the scan's end, which was dropped with the card.
    EXPECT_EQ(Background::droppedDeliveries(), dropped + 1);
    EXPECT_EQ(gated->started(), 1) << "but no card asks for another";
}

TEST(QuickPanel, HeaderAndFooterButtonsOpenTheirWindowsAndTheSystemMonitor) {
    PanelHarness h;
    std::vector<std::string> opened;
    h.services.setWindowOpener([&](std::optional<HeltorTab> tab) { opened.push_back(tab ? "tab" : "window"); });
    h.services.setSettingsOpener([&] { opened.push_back("settings"); });
    MonitorFixture apps(true);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    QuickPanelView view(h.context, locator);
    view.show();
    QuickPanelHeader* header = view.header();
    EXPECT_TRUE(header->monitorButton()->isHidden()) << "until the lookup has found it";
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !header->monitorButton()->isHidden(); }));

    header->dashboardButton()->click();
    header->settingsButton()->click();
    view.openButton()->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"window", "settings", "window"})) << "both open the current tab";

    // The monitor starts from its Exec line as an argument vector: %c is its name, %U dropped.
    header->monitorButton()->click();
    const QString launched = QString::fromStdString(apps.root() + "/usr/bin/launched");
    ASSERT_TRUE(pumpMainThreadUntil([&] { return QFile::exists(launched); }));
    QFile file(launched);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "--show|Example Monitor|");

    // A later panel shows the button at once from the last lookup; none installed hides it.
    QuickPanelView again(h.context, locator);
    EXPECT_FALSE(again.header()->monitorButton()->isHidden());
    MonitorFixture bare(false);
    auto none = std::make_shared<SystemMonitorLocator>(bare.environment());
    EXPECT_FALSE(none->locate());
    QuickPanelView without(h.context, none);
    // The fresh lookup's thread holds the locator until it has posted what it found.
    ASSERT_TRUE(pumpMainThreadUntil([&] { return none.use_count() == 1; }));
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(without.header()->systemMonitor());
    EXPECT_TRUE(without.header()->monitorButton()->isHidden());
}

// Tab walks the panel as drawn: the header's buttons, the cards in the user's order, then the
// footer; cards put in another order take their new places.
TEST(QuickPanel, TabWalksThePanelInDrawnOrderAndFollowsTheSectionOrder) {
    OpenLaptopPanel panel;
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(panel.host));

    const auto all = PopoverSection::allCases();
    panel.h.state->settings().setSectionOrder(std::vector<PopoverSection>(all.rbegin(), all.rend()));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(tabFollowsDrawnOrder(panel.host));
}

TEST(QuickPanel, AssistiveTechnologyReadsThePanelItsCardsAndButtons) {
    OpenLaptopPanel panel;
    QuickPanelHost& host = panel.host;

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&host);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), "Vexlor Quick Panel") << "told apart from the main window";
    EXPECT_EQ(window->role(), QAccessible::Window);
    std::vector<QAccessibleInterface*> nodes;
    collect(window, nodes);

    // Each card a group named by its title, then its main figure and the others.
    struct Card { const char* title; QString value; };
    for (const Card& c : {Card{"CPU", "45%"}, Card{"GPU", "42%"}, Card{"Memory", QString::fromStdString(
                                                                                  Formatters::formatBytes(11 * GiB + GiB / 4) +
                                                                                  " / " + Formatters::formatBytes(16 * GiB))},
                          Card{"Battery", "87%"}, Card{"System", "LENOVO ThinkPad X1 Carbon Gen 11"},
                          Card{"Disk", QString::fromStdString(Formatters::formatBytes(301 * GiB) + " / " +
                                                              Formatters::formatBytes(512 * GiB))},
                          Card{"WiFi", "\u2068Café Lumière 5G\u2069"}, Card{"Network", "Download 3.4 MB/s, Upload 120.0 kB/s"},
                          Card{"Top Processes", "CPU, Gathering…"}}) {
        const QString start = QString::fromUtf8(c.title) + QStringLiteral(", ") + c.value;
        const auto group = std::find_if(nodes.begin(), nodes.end(), [&](QAccessibleInterface* n) {
            return n->role() == QAccessible::Grouping && n->text(QAccessible::Name).startsWith(start);
        });
        EXPECT_NE(group, nodes.end()) << start.toStdString();
    }
    for (const char* button : {"Open Full Vexlor Dashboard", "Open the system monitor", "Open Settings", "Open Vexlor", "Quit"}) {
        EXPECT_NE(named(nodes, QAccessible::Button, QString::fromUtf8(button)), nullptr) << button;
    }
    EXPECT_NE(named(nodes, QAccessible::Grouping, "Metric"), nullptr) << "the picker's hidden label";
    host.close();
}

// Every card is a stop the keyboard reaches in the order drawn, named by its title and every
// figure it draws, each with what it is ("CPU, 45%, User 20%, …"), so a screen reader says them as
// Tab comes to the card; the top processes' picker follows its card, and each of their rows is
// read with its figure. Before, Tab passed over the cards and the rows read only the apps' names.
TEST(QuickPanel, EveryCardIsAStopNamedByTheFiguresItDrawsAndEachTopProcessIsReadWithItsFigure) {
    ScopedLocale english;
    OpenLaptopPanel panel;
    hub::FullSnapshot snap;
    snap.appGroups = {app("editor", 2.5, 900 << 20, 11), app("vxbusy", 99.8, 4 << 20, 12), app("VexlorApp", 12.7, 3 * GiB, 13)};
    panel.h.hub.processes->setSnapshot(snap);
    bool scanned = false;
    panel.h.state->refreshTopProcesses([&] { scanned = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return scanned; }));
    ASSERT_TRUE(drainMainThread());
    auto* view = qobject_cast<QuickPanelView*>(panel.host.content());
    ASSERT_NE(view, nullptr);

    std::vector<QWidget*> stops;
    EXPECT_TRUE(tabFollowsDrawnOrder(panel.host, [&](QWidget* w) { stops.push_back(w); }));
    std::vector<QWidget*> expected = {view->header()->dashboardButton(), view->header()->monitorButton(),
                                      view->header()->settingsButton()};
    for (const PopoverSection section : view->shownSections()) {
        expected.push_back(view->card(section));
        if (section == PopoverSection::processes) {
            expected.push_back(static_cast<TopProcessesCardView*>(view->card(section))->picker());
        }
    }
    expected.push_back(view->openButton());
    expected.push_back(view->quitButton());
    EXPECT_EQ(stops, expected);

    for (const PopoverSection section : view->shownSections()) {
        QuickPanelCard* card = view->card(section);
        EXPECT_EQ(textsNotIn(card, [card](QWidget*) { return card->accessibleName(); }).join(u'\n').toStdString(), "");
    }
    EXPECT_EQ(view->card(PopoverSection::cpu)->accessibleName().toStdString(),
              "CPU, 45%, User 30%, System 15%, Idle 54%, Cores 8/10, Temperature 52°C, Fan 1850 RPM, Power 12.3W");

    const QuickPanelCard* top = view->card(PopoverSection::processes);
    EXPECT_TRUE(top->accessibleName().startsWith("Top Processes, CPU, \u2068vxbusy\u2069 100%, \u2068VexlorApp\u2069 13%, \u2068editor\u2069 2.5%"))
        << top->accessibleName().toStdString();
    const std::vector<AccessibleNode> tree = accessibleTree(QAccessible::queryAccessibleInterface(&panel.host));
    for (const char* row : {"\u2068vxbusy\u2069, 100%", "\u2068VexlorApp\u2069, 13%", "\u2068editor\u2069, 2.5%"}) {
        EXPECT_NE(findAccessible(tree, QAccessible::StaticText, QString::fromUtf8(row)), nullptr) << row;
    }
    panel.host.close();
}

// What a screen reader meets walking the panel: the header, the cards, then the footer, as drawn;
// each rate spoken with what it is, never a nameless arrow beside a bare figure; every bar with
// its level in words as its value and its description, and no value a reader could set.
TEST(QuickPanel, AScreenReaderHearsEachRateWithWhatItIsInTheOrderDrawn) {
    ScopedLocale english;
    OpenLaptopPanel panel;
    QuickPanelHost& host = panel.host;
    const std::vector<AccessibleNode> tree = accessibleTree(QAccessible::queryAccessibleInterface(&host));

    const auto rate = [](uint64_t bytes) { return QString::fromStdString(Formatters::formatBytesPerSec(bytes)); };
    for (const QString& spoken : {"Download " + rate(3'400'000), "Upload " + rate(120'000), "Read " + rate(1'500'000),
                                  "Write " + rate(250'000)}) {
        EXPECT_NE(findAccessible(tree, QAccessible::StaticText, spoken), nullptr) << spoken.toStdString();
    }
    for (std::size_t i = 0; i + 1 < tree.size(); ++i) {
        const bool namelessImage = tree[i].role == QAccessible::Graphic && tree[i].name.isEmpty();
        EXPECT_FALSE(namelessImage && tree[i + 1].name.endsWith("/s")) << tree[i + 1].path.toStdString();
    }
    for (const char* bar : {"Memory used", "Disk used", "GPU load", "Signal quality"}) {
        const AccessibleNode* node = findAccessible(tree, QAccessible::ProgressBar, QString::fromUtf8(bar));
        ASSERT_NE(node, nullptr) << bar;
        EXPECT_TRUE(node->value.endsWith('%')) << bar << " " << node->value.toStdString();
        // AT-SPI hands a screen reader no value text: the words open the description.
        EXPECT_EQ(node->iface->text(QAccessible::Description), node->value) << bar;
        EXPECT_EQ(node->iface->valueInterface(), nullptr) << bar;
    }

    // The order read: header buttons, the nine cards in the panel's order, the footer.
    QStringList read;
    const QuickPanelView* view = qobject_cast<QuickPanelView*>(host.content());
    ASSERT_NE(view, nullptr);
    QStringList expected = {"Open Full Vexlor Dashboard", "Open the system monitor", "Open Settings"};
    for (const PopoverSection section : view->shownSections()) expected << view->card(section)->accessibleName();
    expected << "Open Vexlor" << "Quit";
    for (const AccessibleNode& node : tree) {
        if ((node.role == QAccessible::Button && expected.contains(node.name)) ||
            (node.role == QAccessible::Grouping && node.name != "Metric")) {
            read << node.name;
        }
    }
    EXPECT_EQ(read, expected);
    host.close();
}

// The top processes' "Metric" choice is a group of radio buttons to a screen reader: Tab comes to
// the chosen one, said with its role and state, and the arrows move the choice with the focus.
TEST(QuickPanel, TheMetricChoiceIsReadAsItsCheckedRadioButtonWhichTheArrowsMove) {
    OpenLaptopPanel panel;
    ASSERT_TRUE(activate(panel.host));
    auto* view = qobject_cast<QuickPanelView*>(panel.host.content());
    ASSERT_NE(view, nullptr);
    auto* card = static_cast<TopProcessesCardView*>(view->card(PopoverSection::processes));
    SegmentedControl* picker = card->picker();
    ScreenReaderListening reader;
    for (int press = 0; press < 40 && QApplication::focusWidget() != picker; ++press) {
        reader.forget();
        pressKey(panel.host, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), picker);
    const auto heard = [&](const char* name) {
        const std::vector<HeardEvent> spoken = reader.spoken();
        reader.forget();
        const bool one = spoken.size() == 1 && spoken.front().type == QAccessible::Focus;
        if (!one || spoken.front().role != QAccessible::RadioButton || spoken.front().name != QString::fromUtf8(name) ||
            !spoken.front().state.checked || !spoken.front().focused || spoken.front().ancestors.empty() ||
            spoken.front().ancestors.front().name != QStringLiteral("Metric")) {
            return ::testing::AssertionFailure() << describe(spoken);
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(heard("CPU"));
    pressKey(panel.host, Qt::Key_Right);
    EXPECT_TRUE(heard("Memory"));
    EXPECT_EQ(card->shownMetric(), QuickPanel::TopMetric::memory);
    pressKey(panel.host, Qt::Key_Left);
    EXPECT_TRUE(heard("CPU"));
    EXPECT_EQ(card->shownMetric(), QuickPanel::TopMetric::cpu);
    panel.host.close();
}

// A card shows nothing for an absent reading, and what it does not show is no element either: no
// empty label, no bar, no card without a battery, in the tree a screen reader is handed (hidden
// elements included, as a bridge lists every part). What comes back is there again.
TEST(QuickPanel, WhatACardLeavesOutForAnAbsentReadingLeavesTheAccessibleTreeToo) {
    PanelHarness h;
    h.showAllSections();
    h.state->updateMetrics(vmReading());
    QuickPanelHost host;
    host.setContentFactory([&] { return new QuickPanelView(h.context, nullptr); });
    host.open(QRect(100, 0, 24, 24));
    QApplication::processEvents();
    auto* view = qobject_cast<QuickPanelView*>(host.content());
    ASSERT_NE(view, nullptr);

    for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(&host), true)) {
        EXPECT_FALSE(node.name.startsWith(QStringLiteral("Battery"))) << "no battery: " << node.path.toStdString();
    }
    for (const PopoverSection section : view->shownSections()) {
        for (const AccessibleNode& node : accessibleTree(QAccessible::queryAccessibleInterface(view->card(section)), true)) {
            EXPECT_FALSE(node.state.invisible) << node.path.toStdString();
            EXPECT_FALSE(node.role == QAccessible::StaticText && node.name.trimmed().isEmpty()) << node.path.toStdString();
        }
    }
    QuickPanelCard* gpu = view->card(PopoverSection::gpu);
    const std::vector<AccessibleNode> card = accessibleTree(QAccessible::queryAccessibleInterface(gpu), true);
    EXPECT_EQ(gpu->accessibleName(), QStringLiteral("GPU"));
    EXPECT_EQ(findAccessible(card, QAccessible::ProgressBar, QStringLiteral("GPU load")), nullptr);
    QStringList named;
    for (const AccessibleNode& node : card) {
        if (!node.name.isEmpty() && node.iface->object() != gpu) named << node.name;
    }
    EXPECT_EQ(named, QStringList{QStringLiteral("GPU")}) << "only its title";

    // A reading with the GPU's figures brings them back.
    h.state->updateMetrics(laptopReading());
    QApplication::processEvents();
    const std::vector<AccessibleNode> back = accessibleTree(QAccessible::queryAccessibleInterface(gpu), true);
    EXPECT_NE(findAccessible(back, QAccessible::ProgressBar, QStringLiteral("GPU load")), nullptr);
    host.close();
}

TEST(QuickPanel, NetworkAndAppNamesAreShownAsPlainText) {
    PanelHarness h;
    h.state->settings().setSectionOn(PopoverSection::wifi, true);
    SystemMetrics m = laptopReading();
    m.wifi.ssid = "<b>Free</b> &amp;\nWiFi";
    h.state->updateMetrics(m);
    hub::FullSnapshot snap;
    snap.appGroups = {app("<img src=x>\ttxt", 50, 1 << 20, 7)};
    h.hub.processes->setSnapshot(snap);
    bool scanned = false;
    h.state->refreshTopProcesses([&] { scanned = true; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return scanned; }));
    MonitorFixture apps(false);
    auto locator = std::make_shared<SystemMonitorLocator>(apps.environment());
    QuickPanelView view(h.context, locator);
    const auto texts = [&](PopoverSection s) {
        QStringList out;
        for (auto* label : view.card(s)->findChildren<TextLabel*>()) out << label->text();
        return out;
    };
    // Markup stays text; a line break or a tab cannot rearrange the line.
    EXPECT_TRUE(texts(PopoverSection::wifi).contains(QStringLiteral("<b>Free</b> &amp;\uFFFDWiFi")));
    EXPECT_TRUE(texts(PopoverSection::processes).contains(QStringLiteral("<img src=x>\uFFFDtxt")))
        << texts(PopoverSection::processes).join(u'|').toStdString();
}

TEST(QuickPanel, ATallPanelScrollsWithoutAScrollBar) {
    PanelHarness h;
    h.showAllSections();
    h.state->updateMetrics(laptopReading());
    auto locator = std::make_shared<SystemMonitorLocator>(MonitorFixture(false).environment());
    QuickPanelView view(h.context, locator);
    view.resize(300, 480);
    view.show();
    QApplication::processEvents();
    ASSERT_GT(view.contentHeight(), 480);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    QWidget* viewport = view.scrollArea()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(bar->value(), 0) << "the wheel scrolls the header, cards and footer together";
}
