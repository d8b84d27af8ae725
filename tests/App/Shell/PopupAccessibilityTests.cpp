/*
 * Starts the application shell on fakes and reads its accessible tree back after each popup opens
 * or closes. The helpers turn that tree into plain text: one gives the top-level windows, another
 * the controls beneath one of them. The single test runs as a sequence on one delegate, so each
 * stage relies on the previous one having left only the main window listed. The panel goes first,
 * closed in three different ways, then the menu, which is driven purely through accessible
 * actions.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "Heltor/App/Shell/AppDelegate.h"
#include "Heltor/App/Shell/MainWindowController.h"
#include "Heltor/App/Shell/QuickPanelHost.h"
#include "Heltor/App/Shell/StatusBarController.h"
#include "Heltor/App/Shell/TrayHost.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Dashboard/MainWindowView.h"
#include "QuietDesktop.h"
#include "State/HubFakes.h"
#include "Views/Popover/PanelFixtures.h"
#include "support/AccessibleTree.h"
#include "support/MainThreadPump.h"
#include "support/ScopedLocale.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

// What a screen reader says of the elements it offers to act on or to read a value from.
QString spoken(const AccessibleNode& node) {
    QString role;
    switch (node.role) {
        case QAccessible::Button: role = "button"; break;
        case QAccessible::ButtonMenu: role = "menu button"; break;
        case QAccessible::Grouping: role = "group"; break;
        case QAccessible::ProgressBar: role = "progress bar"; break;
        case QAccessible::RadioButton: role = "radio button"; break;
        case QAccessible::PageTab: role = "page tab"; break;
        case QAccessible::CheckBox: role = "check box"; break;
        case QAccessible::Slider: role = "slider"; break;
        case QAccessible::ComboBox: role = "combo box"; break;
        case QAccessible::MenuItem: role = "menu item"; break;
        case QAccessible::Link: role = "link"; break;
        // An empty string marks a role that is not reported, such as plain text or a layout
        // container; controlsOf drops these, so adding a role above also adds lines to the
        // expected lists below.
        default: return {};
    }
    // A progress bar named Memory used with value 70% becomes: progress bar "Memory used" = 70%.
    // An element without a value, such as a button, stops after its quoted name.
    QString text = role + " \"" + node.name + "\"";
    if (!node.value.isEmpty()) text += " = " + node.value;
    if (node.state.checked) text += " (checked)";
    return text;
}

// The application's windows as a screen reader lists them: role and name, and which object.
std::vector<std::pair<QString, QObject*>> windows() {
    std::vector<std::pair<QString, QObject*>> out;
    for (const AccessibleNode& w : applicationWindows()) {
        // The object is kept beside the text so that a comparison also fails when a different
        // window turns up under the same role and name.
        out.emplace_back(QString::number(w.role) + " " + w.name, w.iface->object());
    }
    return out;
}

// Matches by object rather than by name, and walks the application's windows afresh on every call,
// so the answer reflects the moment it is asked.
bool listed(QObject* window) {
    for (const auto& [name, object] : windows()) {
        if (object == window) return true;
    }
    return false;
}

// The controls of one window of the application, walked from the application's root.
QStringList controlsOf(QObject* window) {
    const std::vector<AccessibleNode> tree = applicationAccessibleTree();
    QStringList out;
    bool inside = false;
    for (const AccessibleNode& node : tree) {
        // The walk is a flat list in which a window stands at depth 1 and its descendants follow
        // it. Each depth 1 node therefore switches collecting on or off until the next one; a
        // window that is not listed gives an empty result.
        if (node.depth == 1) inside = node.iface->object() == window;
        if (!inside || node.depth == 1) continue;
        const QString text = spoken(node);
        if (!text.isEmpty()) out << text;
    }
    return out;
}

}  // namespace

// The quick panel and the More sections menu as a screen reader finds them: from the
// application's root, each listed among the application's windows while it is open, with every
// control's role, name and value.
TEST(PopupAccessibility, TheQuickPanelAndTheMoreSectionsMenuAreWindowsOfTheApplicationWhileOpen) {
    // Declared before everything else so that it is destroyed last, and the locale holds for as
    // long as the delegate and its windows live. The expected texts contain formatted numbers and
    // English words.
    ScopedLocale locale;
    HubFixture hub;
    TrayHostWatcher trayHost{QDBusConnection(QStringLiteral("no-tray"))};
    ApplicationServices services;
    services.hub = hub.services();
    AppDelegate delegate(std::move(services), std::make_shared<QuietDesktop>());
    delegate.applicationDidFinishLaunching({.trayHost = &trayHost, .trayGrace = 50ms});
    AppState& state = delegate.appState();
    for (const PopoverSection section : PopoverSection::allCases()) {
        // Every section is switched on and the order is then fixed, because the expected list
        // below depends on both which cards appear and their sequence.
        state.settings().setSectionOn(section, true);
    }
    state.settings().setSectionOrder({PopoverSection::cpu, PopoverSection::memory, PopoverSection::gpu, PopoverSection::disk,
                           PopoverSection::network, PopoverSection::wifi, PopoverSection::battery,
                           PopoverSection::system, PopoverSection::processes});
    state.updateMetrics(laptopReading());
    delegate.windowController().showWindow(std::nullopt);
    QObject* mainWindow = delegate.windowController().window();
    const QString frame = QString::number(QAccessible::Window) + " Vexlor";
    // The baseline for the later counts: just the main window, so a size of 2 afterwards means
    // exactly one popup was added.
    ASSERT_EQ(windows(), (std::vector<std::pair<QString, QObject*>>{{frame, mainWindow}}));

    // The quick panel, opened from the tray.
    QuickPanelHost& panel = delegate.statusBarController()->panel();
    delegate.statusBarController()->togglePanel();
    ASSERT_TRUE(panel.isOpen());
    EXPECT_TRUE(listed(&panel));
    EXPECT_EQ(windows().size(), 2u);
    // Joined into one string with a control per line, so a mismatch is reported against the
    // neighbouring lines. The figures come from the laptopReading passed in above. That reading
    // brings no process list, hence the Gathering… text in the processes group.
    EXPECT_EQ(controlsOf(&panel).join('\n').toStdString(),
              (QStringList{
                  "button \"Open Full Vexlor Dashboard\"",
                  "button \"Open Settings\"",
                  "group \"CPU, 45%, User 30%, System 15%, Idle 54%, Cores 8/10, Temperature 52°C, Fan 1850 RPM, Power 12.3W\"",
                  "group \"Memory, 11.25 GB / 16 GB, Memory used 70%, App 7 GB, Wired 2.5 GB, Compressed 1.2 GB\"",
                  "progress bar \"Memory used\" = 70%",
                  "group \"GPU, 42%, Load 42%, VRAM 1.5 GB, Temperature 61°C\"",
                  "progress bar \"GPU load\" = 42%",
                  "group \"Disk, 301 GB / 512 GB, Disk used 58%, Free 211 GB, Read 1.5 MB/s, Write 250.0 kB/s, Temperature 38°C\"",
                  "progress bar \"Disk used\" = 58%",
                  "group \"Network, Download 3.4 MB/s, Upload 120.0 kB/s, Total Down 12 GB, Total Up 1 GB\"",
                  "group \"WiFi, \u2068Café Lumière 5G\u2069, Signal -58 dBm, Rate 866 Mbps, Ch 36, Signal quality 60%, Local IP 192.168.1.42\"",
                  "progress bar \"Signal quality\" = 60%",
                  "group \"Battery, 87%, Status On Battery, Remaining 1h 30m, Temperature 31.4°C, Health 90%, Cycles 312\"",
                  "group \"System, LENOVO ThinkPad X1 Carbon Gen 11, User Ada Lovelace, Name aurora, System Debian GNU/Linux 12 (bookworm), Uptime 1d 1h 1m\"",
                  "group \"Top Processes, CPU, Gathering…\"",
                  "group \"Metric\" = CPU",
                  "radio button \"CPU\" (checked)",
                  "radio button \"Memory\"",
                  "button \"Open Vexlor\"",
                  "button \"Quit\"",
              }).join('\n').toStdString());
    delegate.statusBarController()->togglePanel();
    EXPECT_FALSE(listed(&panel)) << "a closed panel is no window";
    EXPECT_EQ(windows().size(), 1u);
    // Closed by Escape, or by a press in another window: no hidden frame is left among the windows.
    panel.open(QRect());
    ASSERT_TRUE(panel.isOpen());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers synchronously, so the panel's state can be checked on the very next line
    // without running the event loop.
    QApplication::sendEvent(&panel, &escape);
    ASSERT_FALSE(panel.isOpen());
    EXPECT_FALSE(listed(&panel)) << "closed by Escape";
    panel.open(QRect());
    ASSERT_TRUE(panel.isOpen());
    // The window was kept as a plain QObject for comparing with accessible objects; mapping
    // coordinates needs the widget.
    auto* mainWidget = qobject_cast<QWidget*>(mainWindow);
    ASSERT_NE(mainWidget, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), mainWidget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press is addressed to the main window, not to the panel, so the panel has to notice a
    // click that was never sent to it.
    QApplication::sendEvent(mainWidget, &press);
    ASSERT_FALSE(panel.isOpen());
    EXPECT_FALSE(listed(&panel)) << "closed by a press elsewhere";
    EXPECT_EQ(windows(), (std::vector<std::pair<QString, QObject*>>{{frame, mainWindow}}));

    // The More sections menu, opened by the screen reader's own action on its button.
    const std::vector<AccessibleNode> tree = applicationAccessibleTree();
    // The result points to a node, so the tree is held in a named variable that outlives every use
    // of it.
    const AccessibleNode* more = findAccessible(tree, QAccessible::ButtonMenu, QStringLiteral("More sections"));
    ASSERT_NE(more, nullptr);
    // The action must return while the menu is still up, since the checks that follow run against
    // the open menu.
    ASSERT_TRUE(doAccessibleAction(more->iface, QAccessibleActionInterface::showMenuAction()));
    auto* button = qobject_cast<MoreSectionsButton*>(more->iface->object());
    ASSERT_NE(button, nullptr);
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(listed(menu));
    // Taken again because the earlier tree was walked before the menu opened and cannot contain
    // it.
    const std::vector<AccessibleNode> openWindows = applicationWindows();
    const AccessibleNode* shown = findAccessible(openWindows, QAccessible::PopupMenu, QStringLiteral("More sections"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->iface->object(), menu);
    // The walks above go from the application down; this checks the opposite direction, from the
    // menu up to its parent.
    EXPECT_EQ(shown->iface->parent(), QAccessible::queryAccessibleInterface(qApp)) << "its way up leads to the application";
    // The shortcut is part of the item's name, after two spaces, so the lookup of Bluetooth below
    // has to spell it the same way.
    EXPECT_EQ(controlsOf(menu).join('\n').toStdString(), "menu item \"Sound  Ctrl+Alt+1\"\nmenu item \"Bluetooth  Ctrl+Alt+2\"");

    // Choosing an entry the same way shows its tab and closes the menu.
    const std::vector<AccessibleNode> withMenu = applicationAccessibleTree();
    const AccessibleNode* bluetooth = findAccessible(withMenu, QAccessible::MenuItem, QStringLiteral("Bluetooth  Ctrl+Alt+2"));
    ASSERT_NE(bluetooth, nullptr);
    ASSERT_TRUE(doAccessibleAction(bluetooth->iface, QAccessibleActionInterface::pressAction()));
    // Selection and closing are both checked right after the action, so neither may wait for the
    // event loop.
    EXPECT_EQ(state.selection().selectedTab(), HeltorTab::bluetooth);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(listed(menu));
    EXPECT_EQ(windows().size(), 1u);
}
