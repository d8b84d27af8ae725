#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QTableView>
#include <QWindow>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <set>

#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/GaugeView.h"
#include "Heltor/Views/Design/Motion.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/TableCells.h"
#include "Heltor/Views/Design/Typography.h"
#include "support/KeyPresses.h"
#include "support/MainThreadPump.h"
#include "support/ScreenReaderListening.h"
#include "support/VirtualDisplay.h"

using namespace heltor;

namespace {

void click(QWidget* w, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

void key(QWidget* w, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, modifiers);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, modifiers);
    QApplication::sendEvent(w, &release);
}

QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

struct Restore {
    ~Restore() { Motion::setReduced(true); }
};

// Sees every event sent to the objects it is installed on.
class EventSpy : public QObject {
public:
    explicit EventSpy(std::function<void(QEvent*)> seen) : seen_(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        seen_(event);
        return false;
    }

private:
    std::function<void(QEvent*)> seen_;
};

}  // namespace

TEST(Controls, ButtonsRunOnAClickSpaceEnterAndReturnButNotWhileDisabled) {
    const std::vector<std::pair<const char*, std::function<DesignButton*()>>> makers = {
        {"link", [] { return new LinkButton(QStringLiteral("History")); }},
        {"prominent", [] { return new ProminentButton(QStringLiteral("Inspect"), Qt::blue); }},
        {"symbol", [] { return new SymbolButton("xmark.circle.fill", 11); }},
        {"row", [] { return new ClickableRow; }},
        {"block", [] { return new ClickableBlock; }},
    };
    for (const auto& [kind, make] : makers) {
        std::unique_ptr<DesignButton> button(make());
        button->resize(120, 30);
        int runs = 0;
        QObject::connect(button.get(), &QAbstractButton::clicked, [&] { ++runs; });
        click(button.get(), QPointF(10, 15));
        key(button.get(), Qt::Key_Space);
        key(button.get(), Qt::Key_Return);
        key(button.get(), Qt::Key_Enter);
        EXPECT_EQ(runs, 4) << kind;
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << kind;

        button->setEnabled(false);
        click(button.get(), QPointF(10, 15));
        key(button.get(), Qt::Key_Return);
        EXPECT_EQ(runs, 4) << kind;
    }
}

// Return presses every button as Space does, Qt's own push buttons outside a dialog ("Stop
// Process…") as much as the design's, and the keypad's Enter does what Return does wherever the
// focus is, on a tile too.
TEST(Controls, ReturnPressesEveryButtonAndTheKeypadEnterDoesWhatReturnDoes) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    int runs = 0;
    auto* stop = new QPushButton(QStringLiteral("Stop Process…"));
    auto* block = new ClickableBlock;
    block->setFixedSize(120, 60);
    auto* tile = new StatTile(QStringLiteral("Busiest App"), "crown", Qt::blue, QStringLiteral("Firefox"), std::nullopt,
                              QString(), std::nullopt, [&runs] { ++runs; });
    QObject::connect(stop, &QPushButton::clicked, [&runs] { ++runs; });
    QObject::connect(block, &QAbstractButton::clicked, [&runs] { ++runs; });
    for (QWidget* w : {static_cast<QWidget*>(stop), static_cast<QWidget*>(block), static_cast<QWidget*>(tile)}) {
        column->addWidget(w);
    }
    ASSERT_TRUE(heltor::testing::activate(window));
    struct Case {
        const char* what;
        QWidget* control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Return on a push button", stop, Qt::Key_Return, Qt::NoModifier},
                          Case{"the keypad's Enter on a push button", stop, Qt::Key_Enter, Qt::KeypadModifier},
                          Case{"the keypad's Enter on an Overview tile", block, Qt::Key_Enter, Qt::KeypadModifier},
                          Case{"the keypad's Enter on a stat tile", tile, Qt::Key_Enter, Qt::KeypadModifier}}) {
        SCOPED_TRACE(c.what);
        c.control->setFocus(Qt::TabFocusReason);
        runs = 0;
        heltor::testing::pressKey(window, c.key, c.modifiers);
        EXPECT_EQ(runs, 1);
    }
}

TEST(Controls, ButtonTextsFollowQtsAmpersandConvention) {
    LinkButton link(QStringLiteral("Save && Quit"));
    EXPECT_EQ(link.shownText(), QStringLiteral("Save & Quit"));
    EXPECT_EQ(accessible(&link)->text(QAccessible::Name), QStringLiteral("Save & Quit"));
    EXPECT_EQ(accessible(&link)->role(), QAccessible::Button);
    ProminentButton prominent(QStringLiteral("&Move to Trash…"), Qt::red);
    EXPECT_EQ(prominent.shownText(), QStringLiteral("Move to Trash…"));
}

TEST(Controls, ProminentTextTakesTheColourThatReadsOnTheTint) {
    struct Case {
        QColor tint;
        bool darkText;
    };
    for (const Case& c : {Case{QColor::fromRgbF(0.96, 0.67, 0.25), true},  // the Disk tab
                          Case{QColor::fromRgbF(0.64, 0.52, 1.0), false},  // the Memory tab
                          Case{QColor::fromRgbF(0.33, 0.58, 1.0), false},  // the CPU tab
                          Case{Qt::yellow, true}, Case{Qt::white, true}, Case{Qt::black, false}}) {
        EXPECT_EQ(ProminentButton::labelColor(c.tint).lightnessF() < 0.5, c.darkText) << c.tint.name().toStdString();
    }
}

TEST(Controls, SegmentedControlChoosesByPointerKeysAndAssistiveTechnology) {
    SegmentedControl control({QStringLiteral("CPU"), QStringLiteral("Memory"), QStringLiteral("Disk")});
    control.resize(control.sizeHint());
    std::vector<int> changes, activations;
    QObject::connect(&control, &SegmentedControl::currentIndexChanged, [&](int i) { changes.push_back(i); });
    QObject::connect(&control, &SegmentedControl::activated, [&](int i) { activations.push_back(i); });
    EXPECT_EQ(control.currentIndex(), -1);

    click(&control, control.segmentRect(2).center());
    EXPECT_EQ(control.currentIndex(), 2);
    key(&control, Qt::Key_Left);
    key(&control, Qt::Key_Home);
    key(&control, Qt::Key_Left);  // already first: no change
    key(&control, Qt::Key_End);
    // A change made elsewhere moves the choice without counting as the user's.
    control.setCurrentIndex(1);
    EXPECT_EQ(changes, (std::vector<int>{2, 1, 0, 2, 1}));
    EXPECT_EQ(activations, (std::vector<int>{2, 1, 0, 2}));

    // A group of radio buttons, the chosen one checked; pressing one chooses it.
    control.setAccessibleName(QStringLiteral("Metric"));
    QAccessibleInterface* group = accessible(&control);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Metric"));
    ASSERT_EQ(group->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* segment = group->child(i);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name), control.segments()[i]);
        EXPECT_EQ(segment->state().checked, i == 1) << i;
    }
    group->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_EQ(activations.back(), 0);

    // Fewer segments keep a choice still in range and drop one that is not.
    control.setSegments({QStringLiteral("CPU"), QStringLiteral("Memory")});
    EXPECT_EQ(control.currentIndex(), 0);
    control.setCurrentIndex(1);
    control.setSegments({QStringLiteral("CPU")});
    EXPECT_EQ(control.currentIndex(), -1);
    EXPECT_EQ(accessible(&control)->childCount(), 1);
}

// A picker is a group of radio buttons as a toolkit gives them: the keyboard's focus is on the
// chosen one, which a screen reader is told as a checked radio button in its named group as Tab
// comes to the picker, and the arrows move the choice with the focus, each move told once as the
// newly chosen button. With nothing chosen the group takes the focus. A picker that reads as a tab
// list is told as the list, named by its tab. The keyboard focus itself stays on the picker, which
// draws its ring.
TEST(Controls, APickersFocusIsOnItsCheckedRadioButtonAndTheArrowsMoveBoth) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    auto* picker = new SegmentedControl({QStringLiteral("1 s"), QStringLiteral("2 s"), QStringLiteral("5 s"),
                                         QStringLiteral("10 s")});
    picker->setAccessibleName(QStringLiteral("Read every"));
    picker->setCurrentIndex(1);
    auto* tabs = new SegmentedControl({QStringLiteral("Projects"), QStringLiteral("Servers")});
    tabs->setAccessibleName(QStringLiteral("Sections"));
    tabs->setReadsAsTabs(true);
    tabs->setCurrentIndex(0);
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(picker), static_cast<QWidget*>(tabs)}) {
        layout->addWidget(w);
    }
    ASSERT_TRUE(heltor::testing::activate(window));
    before->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();

    heltor::testing::ScreenReaderListening reader;
    // What a screen reader says for the key: the one focus it is told, as "<name> <role> <state>".
    const auto said = [&](Qt::Key k) {
        reader.forget();
        heltor::testing::pressKey(window, k);
        const std::vector<heltor::testing::HeardEvent> spoken = reader.spoken();
        if (spoken.size() != 1 || spoken.front().type != QAccessible::Focus) return heltor::testing::describe(spoken);
        const heltor::testing::HeardEvent& e = spoken.front();
        std::string text = e.name.toStdString();
        text += e.role == QAccessible::RadioButton ? " radio button" : e.role == QAccessible::Grouping ? " group" : " other";
        if (e.role == QAccessible::RadioButton) text += e.state.checked ? " checked" : " not checked";
        if (!e.focused) text += " (not focused)";
        return text;
    };
    EXPECT_EQ(said(Qt::Key_Tab), "2 s radio button checked");
    const heltor::testing::HeardEvent entered = reader.focusEvents().front();
    ASSERT_FALSE(entered.ancestors.empty());
    EXPECT_EQ(entered.ancestors.front().role, QAccessible::Grouping);
    EXPECT_EQ(entered.ancestors.front().name, QStringLiteral("Read every"));
    EXPECT_TRUE(entered.reachable);
    EXPECT_EQ(QApplication::focusWidget(), picker);
    QAccessibleInterface* group = accessible(picker);
    EXPECT_FALSE(group->state().focused) << "the focus is on the choice";
    ASSERT_NE(group->focusChild(), nullptr);
    EXPECT_EQ(group->focusChild()->text(QAccessible::Name), QStringLiteral("2 s"));

    EXPECT_EQ(said(Qt::Key_Right), "5 s radio button checked");
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(said(Qt::Key_Left), "2 s radio button checked");
    EXPECT_EQ(said(Qt::Key_End), "10 s radio button checked");
    EXPECT_EQ(said(Qt::Key_Down), heltor::testing::describe(std::vector<heltor::testing::HeardEvent>{})) << "at the end";
    EXPECT_EQ(said(Qt::Key_Home), "1 s radio button checked");
    EXPECT_EQ(QApplication::focusWidget(), picker);

    // Nothing chosen (a stored value that is none of them): the group has the focus, and the first
    // arrow chooses.
    picker->setCurrentIndex(-1);
    before->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(said(Qt::Key_Tab), "Read every group");
    EXPECT_EQ(said(Qt::Key_Right), "1 s radio button checked");

    // A tab list is told whole, named by its chosen tab.
    reader.forget();
    heltor::testing::pressKey(window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tabs);
    const std::vector<heltor::testing::HeardEvent> tabFocus = reader.focusEvents();
    ASSERT_EQ(tabFocus.size(), 1u);
    EXPECT_EQ(tabFocus.front().child, -1);
    EXPECT_EQ(tabFocus.front().role, QAccessible::PageTabList);
}

TEST(Controls, SpinnerTurnsOnlyWhileShownAndMotionIsNotReduced) {
    Restore restore;
    QWidget window;
    auto* spinner = new Spinner(16, &window);
    EXPECT_EQ(spinner->sizeHint(), QSize(16, 16));
    window.show();
    EXPECT_FALSE(spinner->isTurning());  // tests reduce motion
    Motion::setReduced(false);
    EXPECT_TRUE(spinner->isTurning());
    window.hide();
    EXPECT_FALSE(spinner->isTurning());
    window.show();
    EXPECT_TRUE(spinner->isTurning());
    Motion::setReduced(true);
    EXPECT_FALSE(spinner->isTurning());

    QAccessibleInterface* a = accessible(spinner);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(a->state().busy);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
}

TEST(Controls, SpinnerDrawsEachPictureOnceAndCopiesItAtEveryTurnAfter) {
    Restore restore;
    Motion::setReduced(false);
    QWidget window;
    window.setPalette(Theme::palette(Appearance::light));
    auto* spinner = new Spinner(16, &window);
    spinner->setGeometry(4, 4, 16, 16);
    window.show();
    QImage image(spinner->size(), QImage::Format_ARGB32_Premultiplied);
    // Paints the next `count` pictures as the screen would, and what the last one looked like.
    const auto paintTurns = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int phase = spinner->phase();
            EXPECT_TRUE(heltor::testing::pumpMainThreadUntil([&] { return spinner->phase() != phase; }));
            image.fill(Qt::transparent);
            spinner->render(&image);
        }
        return image;
    };
    paintTurns(8);
    EXPECT_EQ(spinner->framesDrawn(), 8);
    const QImage lightFrame = paintTurns(8);
    EXPECT_EQ(spinner->framesDrawn(), 8) << "the second turn is copied";
    // A new ink (dark appearance) or size draws the picture again; back to the light ink, it
    // looks as it did.
    const auto paintNow = [&] {
        image = QImage(spinner->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        spinner->render(&image);
        return image;
    };
    window.setPalette(Theme::palette(Appearance::dark));
    EXPECT_NE(paintNow(), lightFrame);
    EXPECT_EQ(spinner->framesDrawn(), 9);
    window.setPalette(Theme::palette(Appearance::light));
    EXPECT_EQ(paintNow(), lightFrame);
    EXPECT_EQ(spinner->framesDrawn(), 10);
    spinner->setGeometry(4, 4, 24, 24);
    EXPECT_EQ(paintNow().size(), QSize(24, 24));
    EXPECT_EQ(spinner->framesDrawn(), 11);
}

// At every turn the new picture reaches the screen from the turn itself: no update is posted for a
// later pass of the event loop, which would wake the main thread once more per turn.
TEST(Controls, SpinnerPaintsEachTurnWithinTheTurn) {
    Restore restore;
    Motion::setReduced(false);
    QWidget window;
    auto* spinner = new Spinner(16, &window);
    spinner->setGeometry(4, 4, 16, 16);
    int paintedPhase = -1;
    const auto filter = std::make_unique<EventSpy>([&](QEvent* event) {
        if (event->type() == QEvent::Paint) paintedPhase = spinner->phase();
    });
    spinner->installEventFilter(filter.get());
    window.show();
    ASSERT_TRUE(heltor::testing::pumpMainThreadUntil([&] { return paintedPhase == spinner->phase(); }));
    for (int turn = 0; turn < 3; ++turn) {
        const int phase = spinner->phase();
        // One pass of the event loop at a time: the pass that turns it has painted it.
        while (spinner->phase() == phase) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_EQ(paintedPhase, spinner->phase()) << "turn " << turn;
    }
}

// On X11 a turn copies a picture kept on the X server into the window. The window shows just what a
// repaint would, the phase's spokes over what lies beneath, though nothing paints; after what lies
// beneath changes, a move, a scroll (which moves it without a paint) and with a widget above it.
TEST(Controls, SpinnerTurnsOnTheXServerAsARepaintWouldShow) {
    if (QGuiApplication::platformName() != "xcb") {
        heltor::testing::VirtualDisplay x;
        if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        heltor::testing::runAgainOnX11(x.display, "Controls.SpinnerTurnsOnTheXServerAsARepaintWouldShow");
        return;
    }
    Restore restore;
    Motion::setReduced(false);
    QWidget window;
    window.resize(90, 60);
    // Opaque, so a scroll of it moves what it has painted instead of painting again.
    auto* strip = new QWidget(&window);
    strip->setGeometry(0, 0, 90, 60);
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, QColor(200, 230, 210));
    strip->setPalette(palette);
    auto* spinner = new Spinner(16, strip);
    spinner->setGeometry(10, 12, 16, 16);
    int paints = 0;
    bool grabbing = false;
    const auto spy = std::make_unique<EventSpy>([&](QEvent* event) {
        if (event->type() == QEvent::Paint && !grabbing) ++paints;
    });
    spinner->installEventFilter(spy.get());
    window.show();
    using heltor::testing::pumpMainThreadUntil;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return spinner->turnsOnTheServer(); }, std::chrono::seconds(10)));

    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // What the window shows there, read on the application's own connection, so after its last
    // copy; and what a repaint would show there now.
    const auto shown = [&] {
        const QRect at(spinner->mapTo(&window, QPoint()), spinner->size());
        const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(window.winId()),
                                          static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                                          static_cast<uint16_t>(at.width()), static_cast<uint16_t>(at.height()), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
        if (!reply) return QImage();
        const QImage image = QImage(xcb_get_image_data(reply), at.width(), at.height(), QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    };
    const auto repainted = [&] {
        grabbing = true;
        const QRect at(spinner->mapTo(&window, QPoint()), spinner->size());
        const QImage image = window.grab(at).toImage().convertToFormat(QImage::Format_RGB32);
        grabbing = false;
        return image;
    };
    const auto turnsShowRight = [&](int turns) -> ::testing::AssertionResult {
        std::set<size_t> pictures;
        for (int n = 0; n < turns; ++n) {
            const int phase = spinner->phase();
            if (!pumpMainThreadUntil([&] { return spinner->phase() != phase; }, std::chrono::seconds(5))) {
                return ::testing::AssertionFailure() << "it stopped turning";
            }
            // No event is handled from here on, so no turn comes between the two.
            const QImage now = shown();
            if (now != repainted()) {
                return ::testing::AssertionFailure() << "phase " << spinner->phase() << " shows otherwise";
            }
            pictures.insert(qHash(QByteArrayView(now.constBits(), now.sizeInBytes())));
        }
        if (pictures.size() < 2) return ::testing::AssertionFailure() << "the window never changed";
        return ::testing::AssertionSuccess();
    };

    // The window's first exposures are painted before paints are counted: turns go by until one
    // passes without a paint (were every turn to paint, the checks below would fail all the same).
    for (int turn = 0; turn < 20; ++turn) {
        const int painted = paints;
        const int phase = spinner->phase();
        ASSERT_TRUE(pumpMainThreadUntil([&] { return spinner->phase() != phase; }, std::chrono::seconds(5)));
        if (paints == painted) break;
    }
    int before = paints;
    EXPECT_TRUE(turnsShowRight(4));
    EXPECT_EQ(paints, before) << "a turn painted";
    EXPECT_TRUE(spinner->turnsOnTheServer());

    // What lies beneath changes: Qt paints it whole again, and the pictures are made anew.
    palette.setColor(QPalette::Window, QColor(60, 40, 90));
    strip->setPalette(palette);
    EXPECT_TRUE(turnsShowRight(3));
    spinner->move(50, 30);
    EXPECT_TRUE(turnsShowRight(3));
    // A scroll carries it along and paints only what it uncovers.
    strip->scroll(-7, -5);
    EXPECT_TRUE(turnsShowRight(3));
    before = paints;
    EXPECT_TRUE(turnsShowRight(3));
    EXPECT_EQ(paints, before);

    // A widget above part of it, translucent as it is: a copy would cover it, so each turn repaints.
    auto* above = new QWidget(&window);
    above->setGeometry(spinner->mapTo(&window, QPoint(8, 0)).x(), 0, 40, 60);
    above->show();
    before = paints;
    EXPECT_TRUE(turnsShowRight(3));
    EXPECT_FALSE(spinner->turnsOnTheServer());
    EXPECT_GE(paints, before + 3);
    delete above;
    EXPECT_TRUE(turnsShowRight(3));
    EXPECT_TRUE(spinner->turnsOnTheServer());
}

TEST(Controls, SpinnerPicturesAreDrawnAtTheTargetsPixelRatio) {
    // At 2× a 16-point indicator is a 32-point one at 1×: drawn sharp at the image's ratio, not
    // a 1× picture scaled up.
    QWidget window;
    auto* small = new Spinner(16, &window);
    small->setGeometry(0, 0, 16, 16);
    auto* large = new Spinner(32, &window);
    large->setGeometry(0, 20, 32, 32);
    const auto renderAt = [](QWidget* widget, double scale) {
        QImage image((QSizeF(widget->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        widget->render(&image);
        image.setDevicePixelRatio(1);
        return image;
    };
    const QImage once = renderAt(small, 1);
    const QImage twice = renderAt(small, 2);
    const QImage large1 = renderAt(large, 1);
    ASSERT_EQ(twice.size(), large1.size());
    // Antialiasing at another scale differs by a few steps; a 1× picture scaled up, by over 100.
    int most = 0;
    for (int y = 0; y < twice.height(); ++y) {
        for (int x = 0; x < twice.width(); ++x) {
            most = std::max(most, std::abs(qAlpha(twice.pixel(x, y)) - qAlpha(large1.pixel(x, y))));
        }
    }
    EXPECT_LE(most, 32);
    EXPECT_EQ(renderAt(small, 1), once);
    EXPECT_EQ(small->framesDrawn(), 3);
}

TEST(Controls, AnimatedBarsShowTheirValueAtOnceWhenMotionIsReduced) {
    Restore restore;
    for (bool reduced : {true, false}) {
        Motion::setReduced(reduced);
        QWidget window;
        auto* bar = new UsageBarView(0, Qt::blue, 6, &window);
        bar->setFixedWidth(100);
        window.show();
        bar->setValue(1.0);
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The fill's right end: at once only when motion is reduced.
        EXPECT_EQ(qAlpha(image.pixel(90, 3)) > 200, reduced) << reduced;
    }
}

TEST(Controls, BarsAndGaugesSkipTheMotionOfAMoveTooSmallToSee) {
    Restore restore;
    Motion::setReduced(false);
    QWidget window;
    auto* bar = new UsageBarView(0.5, Qt::blue, 6, &window);
    bar->setGeometry(0, 0, 100, 6);
    auto* gauge = new GaugeView(0.5, 6, 40, Qt::green, &window);
    gauge->setGeometry(0, 10, 40, 40);
    window.show();
    // A fifth of a pixel on a 100-pixel bar (memory in use moving by a few megabytes): drawn at
    // once, no frames in between; a tenth of the bar moves.
    bar->setValue(0.502);
    EXPECT_FALSE(bar->isMoving());
    bar->setValue(0.6);
    EXPECT_TRUE(bar->isMoving());
    // A twentieth of a degree on a ring 17 pixels across moves its end by far less than a pixel.
    gauge->setValue(0.50015);
    EXPECT_FALSE(gauge->isMoving());
    gauge->setValue(0.7);
    EXPECT_TRUE(gauge->isMoving());
}

TEST(Controls, StatusPillsAndClickableRowsAreOneElementEach) {
    StatusPill pill(QStringLiteral("Ongoing"), Ink(Theme::caution()));
    const int shortWidth = pill.sizeHint().width();
    pill.setText(QStringLiteral("Resolved long ago"));
    EXPECT_GT(pill.sizeHint().width(), shortWidth);
    EXPECT_EQ(accessible(&pill)->text(QAccessible::Name), QStringLiteral("Resolved long ago"));

    ClickableRow row;
    new TextLabel(QStringLiteral("Title"), &row);
    new StatusPill(QStringLiteral("Ongoing"), Hierarchy::secondary, &row);
    row.setAccessibleName(QStringLiteral("Title, Ongoing, 2 min ago"));
    row.setAccessibleDescription(QStringLiteral("Opens the related app or metric details."));
    int runs = 0;
    QObject::connect(&row, &QAbstractButton::clicked, [&] { ++runs; });
    QAccessibleInterface* a = accessible(&row);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Opens the related app or metric details."));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(runs, 1);
    row.setCheckable(true);
    row.setChecked(true);
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
    row.setEnabled(false);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(runs, 1);
}

TEST(Controls, SelectableTextIsShortenedInTheMiddleAndCopiesWhole) {
    const QString address = QStringLiteral("fd7a:115c:a1e0:ab12:4843:cd96:6258:b240");
    SelectableText text(address);
    const QFontMetricsF metrics(text.font());
    const double full = metrics.horizontalAdvance(address);
    EXPECT_EQ(text.shownText(full + 2), address);
    for (double width : {full * 0.8, full * 0.5, full * 0.2}) {
        const QString shown = text.shownText(width);
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << width;
        EXPECT_TRUE(address.startsWith(shown.left(cut))) << shown.toStdString();
        EXPECT_TRUE(address.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        EXPECT_LE(std::abs(cut - (shown.size() - cut - 1)), 1);  // the middle goes, not one end
        EXPECT_LE(metrics.horizontalAdvance(shown), width + 0.01);
    }

    text.resize(static_cast<int>(full * 0.5), 20);
    const QString shown = text.shownText();
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    text.selectAll();
    EXPECT_EQ(text.selectedText(), address);
    // Across the "…": the hidden middle comes along. Before it: only what is shown.
    text.selectShown(cut - 2, cut + 3);
    EXPECT_EQ(text.selectedText(), address.mid(cut - 2, address.size() - (shown.size() - cut - 1) - (cut - 2) + 2));
    text.selectShown(0, cut);
    EXPECT_EQ(text.selectedText(), address.left(cut));
    text.selectShown(cut - 2, cut + 3);
    key(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.selectedText());

    // A path over three lines at most breaks anywhere, then loses its middle.
    SelectableText path(QStringLiteral("/home/ada/") + QString(QStringLiteral("deeply/nested/")).repeated(20) + "vite.js");
    path.setMaximumLines(3);
    const double width = 200;
    const QString three = path.shownText(width);
    EXPECT_TRUE(three.startsWith(QStringLiteral("/home/ada/")));
    EXPECT_TRUE(three.endsWith(QStringLiteral("vite.js")));
    EXPECT_TRUE(three.contains(QChar(0x2026)));
    EXPECT_LE(path.heightForWidth(static_cast<int>(width)), std::ceil(3 * QFontMetricsF(path.font()).lineSpacing()));
    EXPECT_GT(path.heightForWidth(static_cast<int>(width)), std::ceil(2 * QFontMetricsF(path.font()).lineSpacing()));

    // Outside text cannot rearrange the line.
    SelectableText control(QStringLiteral("bad\nname\x1b"));
    EXPECT_EQ(control.text(), QStringLiteral("bad\uFFFDname\uFFFD"));
    EXPECT_EQ(accessible(&control)->text(QAccessible::Name), control.text());
}

TEST(TableCells, BarScaleIsTheLargestAndAtLeastOne) {
    struct Case {
        std::vector<double> values;
        double scale;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{{}, 1}, Case{{0.2, 0.5}, 1}, Case{{1.0}, 1}, Case{{0.5, 150.4, 12}, 150.4},
                          Case{{nan, 3}, 3}, Case{{std::numeric_limits<double>::infinity(), 2}, 2}}) {
        EXPECT_EQ(TableCells::barScale(c.values), c.scale);
    }
}

TEST(TableCells, BarsFiguresAndChevronsSitWhereTheTableNeedsThem) {
    const auto render = [](const TableCell& cell, QSize size = {220, 24}) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        TableCells::paint(p, QRectF(QPointF(0, 0), size), cell, nullptr);
        return image;
    };
    // Pixels of the (red) tint along a row, antialiased ends counting from half.
    const auto tinted = [](const QImage& image, int y, const QColor&) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 128 && qGreen(c) < 60;
        }
        return n;
    };
    TableCell cell;
    cell.kind = TableCell::Kind::bar;
    cell.text = QStringLiteral("42%");
    cell.tint = QColor(255, 0, 0);
    cell.fraction = 0.5;
    const QImage half = render(cell);
    // A 40-point bar at half: 20 points of tint on the bar's middle row.
    EXPECT_NEAR(tinted(half, 12, cell.tint), 20, 1);
    cell.fraction = 3;  // limited to the whole bar
    EXPECT_NEAR(tinted(render(cell), 12, cell.tint), 40, 1);
    cell.child = true;  // process rows: the figure alone
    EXPECT_EQ(tinted(render(cell), 12, cell.tint), 0);

    // Figures end at the trailing edge, inside the cell's padding.
    TableCell number;
    number.text = QStringLiteral("1.8 GB");
    const QImage figure = render(number);
    int rightmost = -1;
    for (int x = 0; x < figure.width(); ++x) {
        for (int y = 0; y < figure.height(); ++y) {
            if (qAlpha(figure.pixel(x, y)) > 60) rightmost = x;
        }
    }
    EXPECT_GE(rightmost, 220 - 10);
    EXPECT_LT(rightmost, 220 - 5);

    // A click on a chevron unfolds instead of selecting.
    QStandardItemModel model(1, 2);
    TableCell name;
    name.kind = TableCell::Kind::name;
    name.text = QStringLiteral("Code");
    name.disclosure = Disclosure::collapsed;
    model.setData(model.index(0, 0), QVariant::fromValue(name), TableCells::cellRole);
    model.setData(model.index(0, 0), name.text);
    QTableView view;
    view.setModel(&model);
    auto* delegate = new TableCellDelegate(&view);
    view.setItemDelegate(delegate);
    view.resize(400, 200);
    view.show();
    std::vector<QModelIndex> unfolded;
    QObject::connect(delegate, &TableCellDelegate::disclosureClicked, [&](const QModelIndex& i) { unfolded.push_back(i); });
    const QRect cellRect = view.visualRect(model.index(0, 0));
    click(view.viewport(), TableCells::disclosureRect(cellRect).center());
    ASSERT_EQ(unfolded.size(), 1u);
    EXPECT_EQ(unfolded[0], model.index(0, 0));
    EXPECT_FALSE(view.selectionModel()->isSelected(model.index(0, 0)));
    click(view.viewport(), QPointF(cellRect.right() - 10, cellRect.center().y()));
    EXPECT_EQ(unfolded.size(), 1u);
    EXPECT_TRUE(view.selectionModel()->isSelected(model.index(0, 0)));
}

TEST(Theme, TabTintsAsColours) {
    for (HeltorTab tab : HeltorTab::allCases()) {
        const SRGBColor c = tab.tintColor();
        EXPECT_EQ(Theme::tint(tab), QColor::fromRgbF(c.red, c.green, c.blue));
    }
    EXPECT_EQ(Theme::brand(), Theme::tint(HeltorTab::overview));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(toQColor(SRGBColor{nan, 2, -1, 1}), QColor::fromRgbF(0, 1, 0));
}
