#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "Heltor/Views/Components/FileManager.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// The desktop's file manager as the bus sees it: ShowItems records what it was asked to show.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Catches what would go to the desktop's URL handler.
class OpenedUrls final : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

TEST(FileManager, ShowsTheItemItselfAndFallsBackToItsFolder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("fm-service"));
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("fm-client"));
    ASSERT_TRUE(service.isConnected());
    OpenedUrls opened;

    // No file manager on the bus: the folder opens instead.
    const QString odd = QStringLiteral("/home/al/My Apps/#1?a=b/notes.desktop");
    showInFileManager(odd, client);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.front(), QUrl::fromLocalFile(QStringLiteral("/home/al/My Apps/#1?a=b")));

    FakeFileManager manager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    showInFileManager(odd, client);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return !manager.shown.isEmpty(); }));
    // One file URL naming that very item: "#" and "?" stay part of the path.
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(QUrl(manager.shown.front()).toLocalFile(), odd);
    EXPECT_EQ(opened.urls.size(), 1);

    showInFileManager(QStringLiteral("relative/notes.desktop"), client);  // not a path we show
    pumpMainThreadFor(std::chrono::milliseconds(100));
    EXPECT_EQ(manager.shown.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-client"));
}

#include "FileManagerTests.moc"
