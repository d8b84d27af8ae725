#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "FakeFileManager.h"
#include "Heltor/Views/Components/FileManager.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

TEST(FileManager, ShowsTheItemOrElseOpensItsFolder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "fm-client");
        QStringList opened;
        // Nobody answers yet: the folder holding the item is opened instead.
        showInFileManager(nullptr, "/home/al/.local/share/Vexlor", client, [&](const QString& f, auto) { opened << f; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !opened.isEmpty(); }, 10s));
        EXPECT_EQ(opened, QStringList{"/home/al/.local/share"});

        QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "fm-service");
        FakeFileManager fake;
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
        // A path with a space and a percent sign reaches it as one encoded file URI.
        showInFileManager(nullptr, "/home/al/My 100% Files/Vexlor", client, [&](const QString& f, auto) { opened << f; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !fake.shown.isEmpty(); }, 10s));
        EXPECT_EQ(fake.shown, QStringList{"file:///home/al/My%20100%25%20Files/Vexlor"});
        EXPECT_EQ(opened.size(), 1);

        // "#" and "?" stay part of the path, not a fragment or a query.
        const std::string odd = "/home/al/My Apps/#1?a=b/notes.desktop";
        showInFileManager(nullptr, odd, client, [&](const QString& f, auto) { opened << f; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return fake.shown.size() == 2; }, 10s));
        EXPECT_EQ(QUrl(fake.shown.back()).toLocalFile().toStdString(), odd);

        // A relative path is not a place we show. Calls on one connection arrive in order, so
        // once the absolute path sent after it has arrived, the relative one would have too.
        showInFileManager(nullptr, "relative/notes.desktop", client, [&](const QString& f, auto) { opened << f; });
        showInFileManager(nullptr, "/home/al/after.desktop", client, [&](const QString& f, auto) { opened << f; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return fake.shown.size() == 3; }, 10s));
        EXPECT_EQ(fake.shown.back(), "file:///home/al/after.desktop");
        EXPECT_EQ(opened.size(), 1);
    }
    QDBusConnection::disconnectFromBus("fm-client");
    QDBusConnection::disconnectFromBus("fm-service");
}

#include "moc_FakeFileManager.cpp"
