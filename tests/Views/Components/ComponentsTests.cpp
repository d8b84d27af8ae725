/*
 * Checks how app icons are found and cached, what the icon view shows without one, and how the
 * search field and the drawn mark behave. The icon tests share a fixture that points Qt's theme
 * settings and the XDG data folders at test files, then restores them. Lookups go through an
 * AppIconCache, which keeps its answers by key, so tests make a new cache when they need a new
 * lookup. The widget tests need a QApplication, and the search field is driven by events and
 * signals sent directly to it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include <string>

#include "Heltor/Views/Presenters/AppIconCache.h"
#include "Heltor/Views/Components/AppIconView.h"
#include "Heltor/Views/Components/ToolbarSearchField.h"
#include "Heltor/Views/Components/VexlorMark.h"
#include "Heltor/Services/Processes/ProcessRecords.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "support/FixtureTree.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::FixtureTree;
using heltor::testing::fixturePath;
using heltor::testing::ScopedEnvironmentVariable;

namespace {

// The offscreen platform has no icon theme: each test points Qt at the fixture's theme and data
// folders and puts the previous settings back.
class IconEnvironment : public ::testing::Test {
protected:
    // Saves the current paths and theme before replacing them, as TearDown has nothing else to
    // restore from. The environment variables are already set by then, because the members are
    // constructed before SetUp runs.
    void SetUp() override {
        oldPaths_ = QIcon::themeSearchPaths();
        oldTheme_ = QIcon::themeName();
        QIcon::setThemeSearchPaths({QString::fromStdString(share_ + "/icons")});
        QIcon::setThemeName(QStringLiteral("vexlortest"));
    }
    void TearDown() override {
        QIcon::setThemeName(oldTheme_);
        QIcon::setThemeSearchPaths(oldPaths_);
    }

    // Member order matters here: share_ and home_ are used to initialise the members below them.
    // Destruction runs in reverse, so the variables are put back before the temporary tree goes.
    const std::string share_ = fixturePath("icons/share");
    const QString editorEntry = QString::fromStdString(share_ + "/applications/org.example.Editor.desktop");
    FixtureTree home_;
    ScopedEnvironmentVariable dataHome_{"XDG_DATA_HOME", (home_.rootPath() + "/data").c_str()};
    ScopedEnvironmentVariable dataDirs_{"XDG_DATA_DIRS", share_.c_str()};

private:
    QStringList oldPaths_;
    QString oldTheme_;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST_F(IconEnvironment, DesktopEntryIconIsTheEntrysOwnKey) {
    EXPECT_EQ(desktopEntryIcon(editorEntry), QStringLiteral("org.example.editor"));
    // The file holds `\s`, the desktop entry escape for a space, so the value must come back as
    // "My App" and not with the backslash.
    home_.write("/e.desktop", "[Desktop Entry]\nName=x\nIcon=/opt/My\\sApp/icon.png\n");
    EXPECT_EQ(desktopEntryIcon(q(home_.rootPath() + "/e.desktop")), QStringLiteral("/opt/My App/icon.png"));
    // The Icon key here belongs to another group of the file, so the entry counts as having none,
    // just as a missing file does.
    home_.write("/none.desktop", "[Desktop Entry]\nName=x\n[Other]\nIcon=elsewhere\n");
    EXPECT_EQ(desktopEntryIcon(q(home_.rootPath() + "/none.desktop")), std::nullopt);
    EXPECT_EQ(desktopEntryIcon(q(home_.rootPath() + "/missing.desktop")), std::nullopt);
}

TEST_F(IconEnvironment, LookupsByEntryIdentifierAndPath) {
    home_.write("/absolute.desktop", "[Desktop Entry]\nIcon=" + share_ + "/pixmaps/loose-tool.svg\n");
    struct Case {
        const char* key;
        std::optional<QString> bundleId;
        bool isSystem;
        std::optional<QString> bundlePath;
        bool found;
    };
    // The editor-by-id row has a path that does not exist, so the lookup must go on to the bundle
    // id. The traversal row's id would lead back to the real editor entry if it were joined to the
    // applications folder as it stands, so it must find nothing.
    const Case cases[] = {
        {"macOS", QStringLiteral("org.example.Editor"), true, editorEntry, false},  // the system group never
        {"editor-by-path", std::nullopt, false, editorEntry, true},                 // themed icon
        {"editor-by-id", QStringLiteral("org.example.Editor"), false, q("/gone/Editor.desktop"), true},
        {"loose", QStringLiteral("org.example.Loose"), false, std::nullopt, true},  // pixmaps folder
        {"absolute", std::nullopt, false, q(home_.rootPath() + "/absolute.desktop"), true},
        {"no-icon", QStringLiteral("org.example.Nameless"), false, std::nullopt, false},
        {"process", std::nullopt, false, std::nullopt, false},
        {"traversal", QStringLiteral("../applications/org.example.Editor"), false, std::nullopt, false},
    };
    // One cache serves all the rows, so each needs a key of its own; a repeated key would return
    // the earlier row's answer.
    AppIconCache cache;
    for (const auto& c : cases) {
        const auto icon = cache.icon(QString::fromLatin1(c.key), c.bundleId, c.isSystem, c.bundlePath);
        EXPECT_EQ(icon.has_value(), c.found) << c.key;
        if (icon) {
            EXPECT_EQ(icon->deviceIndependentSize().toSize(), QSize(32, 32)) << c.key;
        }
    }
}

TEST_F(IconEnvironment, EachKeyIsLookedUpOnce) {
    AppIconCache cache;
    const auto first = cache.icon(QStringLiteral("app"), std::nullopt, false, editorEntry);
    ASSERT_TRUE(first.has_value());
    // The key decides: other arguments, or the entry going away, change nothing.
    const auto again = cache.icon(QStringLiteral("app"), std::nullopt, true, std::nullopt);
    ASSERT_TRUE(again.has_value());
    // Equal cache keys mean both calls returned the same image, not two equal ones loaded
    // separately.
    EXPECT_EQ(again->cacheKey(), first->cacheKey());

    // A miss is remembered: an entry that appears later is not looked for under that key.
    EXPECT_FALSE(cache.icon(QStringLiteral("later"), QStringLiteral("org.example.Later"), false, std::nullopt));
    // Written to XDG_DATA_HOME, where a lookup by this id would find it. The old cache still
    // answers from its remembered miss, while the fresh one below finds the icon.
    home_.write("/data/applications/org.example.Later.desktop", "[Desktop Entry]\nIcon=org.example.editor\n");
    EXPECT_FALSE(cache.icon(QStringLiteral("later"), QStringLiteral("org.example.Later"), false, std::nullopt));
    AppIconCache fresh;
    EXPECT_TRUE(fresh.icon(QStringLiteral("later"), QStringLiteral("org.example.Later"), false, std::nullopt));
}

// Keys with neither a bundle id nor a path have nothing to look up, so they are not kept.
// Otherwise the cache would grow with every differently named program.
TEST_F(IconEnvironment, LooseProgramsLeaveNoKeyBehind) {
    AppIconCache cache;
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(cache.icon(QStringLiteral("process:test_%1").arg(i), std::nullopt, false, std::nullopt));
    }
    EXPECT_EQ(cache.keptKeys(), 0u);
    EXPECT_TRUE(cache.icon(QStringLiteral("app"), std::nullopt, false, editorEntry));
    EXPECT_FALSE(cache.icon(QStringLiteral("macOS"), std::nullopt, true, std::nullopt));
    // The two kept keys are the icon found for "app" and the miss for the system group, so a miss
    // alone does not keep a key out.
    EXPECT_EQ(cache.keptKeys(), 2u);
}

// The system flag follows the group's kind and not its id: the same group stops being a system one
// once its kind changes. An absent bundle id stays absent and does not become an empty string.
TEST(AppIconView, AsksWithTheGroupsOwnValues) {
    AppGroup group;
    group.id = "org.example.Editor";
    group.bundleId = "org.example.Editor";
    group.bundlePath = "/usr/share/applications/org.example.Editor.desktop";
    group.kind = AppGroupKind::system;
    const AppIconQuery query = AppIconQuery::of(group);
    EXPECT_EQ(query.id, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(query.bundleId, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(query.bundlePath, QStringLiteral("/usr/share/applications/org.example.Editor.desktop"));
    EXPECT_TRUE(query.isSystem);
    group.kind = AppGroupKind::process;
    group.bundleId.reset();
    EXPECT_FALSE(AppIconQuery::of(group).isSystem);
    EXPECT_EQ(AppIconQuery::of(group).bundleId, std::nullopt);
}

TEST(AppIconView, SymbolsStandInForMissingIcons) {
    struct Case {
        std::optional<AppIconQuery> app;
        AppIconView::Content content;
        std::string symbol;
        double inset;
    };
    // Insets scale with the view's size of 16: the terminal symbol gets 0.12 of it, 1.92, and the
    // system symbol 0.1, 1.6.
    const Case cases[] = {
        {std::nullopt, AppIconView::Content::terminalSymbol, "terminal", 1.92},
        {AppIconQuery{QStringLiteral("macOS-view"), std::nullopt, true, std::nullopt},
         AppIconView::Content::systemSymbol, "apple.logo", 1.6},
        {AppIconQuery{QStringLiteral("loose-view"), std::nullopt, false, std::nullopt},
         AppIconView::Content::terminalSymbol, "terminal", 1.92},
    };
    for (const auto& c : cases) {
        AppIconView view(c.app, 16);
        EXPECT_EQ(view.sizeHint(), QSize(16, 16));
        // Asked twice because the first answer may come from a lookup and the second from a
        // remembered miss; both must give the same symbol.
        for (int redraw = 0; redraw < 2; ++redraw) {
            EXPECT_EQ(view.content(), c.content);
            EXPECT_EQ(std::string(view.symbol()), c.symbol);
            EXPECT_NEAR(view.symbolInset(), c.inset, 1e-9);
        }
    }
}

TEST(ToolbarSearchField, EditingClearingAndFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* field = new ToolbarSearchField;
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    // Focus needs an active window, and the offscreen platform may not activate one by itself. The
    // assertion below stops the test early if it did not work.
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(other->hasFocus()) << "the offscreen window did not become active";

    EXPECT_EQ(field->sizeHint().height(), 26);
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Filter apps"));
    EXPECT_EQ(field->clearButton()->accessibleName(), QStringLiteral("Clear search"));
    EXPECT_EQ(field->clearButton()->accessibleDescription(), QStringLiteral("Removes the current process filter."));
    EXPECT_EQ(field->clearButton()->toolTip(), QStringLiteral("Clear filter"));
    EXPECT_EQ(field->borderColor(), Theme::border(field));

    QStringList edits;
    QObject::connect(field, &ToolbarSearchField::textEdited, [&edits](const QString& text) { edits << text; });
    // The caller's text shows without being reported back; the clear button follows the text.
    field->setText(QStringLiteral("py"));
    EXPECT_EQ(edits.count(), 0);
    // isVisibleTo asks whether the button would show whenever the field does, so the answer does
    // not depend on the window being on screen.
    EXPECT_TRUE(field->clearButton()->isVisibleTo(field));

    // Ctrl+F focuses the field from anywhere in the window and keeps its text.
    auto shortcuts = field->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(shortcuts[0]->key(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(shortcuts[0]->context(), Qt::WindowShortcut);
    // Emitting the signal runs the shortcut's action without relying on the platform to deliver
    // Ctrl+F. The key and context were checked just above.
    emit shortcuts[0]->activated();
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->text(), QStringLiteral("py"));
    EXPECT_EQ(field->borderColor(), withOpacity(Theme::accent(field), 0.6));

    // Every keystroke is reported at once.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    // End clears any selection and puts the cursor after "py", so the typed "t" makes "pyt"
    // instead of replacing the text.
    QApplication::sendEvent(field->lineEdit(), &end);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    QApplication::sendEvent(field->lineEdit(), &key);
    ASSERT_EQ(edits.count(), 1);
    // takeFirst also empties the list, so the next count covers only what Escape reports.
    EXPECT_EQ(edits.takeFirst(), QStringLiteral("pyt"));

    // Escape with text empties it and drops focus in one step.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field->lineEdit(), &escape);
    EXPECT_EQ(field->text(), QString());
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.takeFirst(), QString());
    EXPECT_FALSE(field->isFocused());
    EXPECT_FALSE(field->clearButton()->isVisibleTo(field));

    // Escape in an empty field only drops focus.
    emit shortcuts[0]->activated();
    QApplication::sendEvent(field->lineEdit(), &escape);
    // The text was already empty, so there is no change to report.
    EXPECT_EQ(edits.count(), 0);
    EXPECT_FALSE(field->isFocused());

    // The clear button empties the text and leaves focus where it was.
    field->setText(QStringLiteral("node"));
    emit shortcuts[0]->activated();
    emit field->clearButton()->clicked();
    EXPECT_EQ(field->text(), QString());
    // The one edit comes from clearing: setText("node") is not reported, as with "py" above.
    EXPECT_EQ(edits.count(), 1);
    EXPECT_TRUE(field->isFocused());
}

TEST(VexlorMark, StrokesKeepAMinimumWidth) {
    struct Case {
        double size, radius, main, thin;
    };
    // The radius is 0.29 of the size, and the strokes are 0.055 and 0.034 of it with floors of 1.5
    // and 1.0. At 16 the strokes would be 0.88 and 0.544, so both floors apply; at 64 they are
    // 3.52 and 2.176 and neither does.
    const Case cases[] = {{16, 4.64, 1.5, 1.0}, {64, 18.56, 3.52, 2.176}};
    for (const auto& c : cases) {
        const auto g = VexlorMark::geometry(c.size);
        EXPECT_NEAR(g.cornerRadius, c.radius, 1e-9);
        EXPECT_NEAR(g.mainStroke, c.main, 1e-9);
        EXPECT_NEAR(g.thinStroke, c.thin, 1e-9);
    }
    VexlorMark mark(32);
    EXPECT_EQ(mark.sizeHint(), QSize(32, 32));
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Vexlor"));
}
