#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/ProcessSignals.h"
#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Presenters/DesktopOpener.h"
#include "support/LogCapture.h"
#include "support/MainThreadPump.h"
#include "support/PrivateBus.h"
#include "support/StandInOpener.h"

using namespace heltor;
using namespace heltor::testing;
using namespace std::chrono_literals;

namespace {

using Outcome = DesktopOpenResult::Outcome;

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// The open is waited for: xdg-open's exit says whether an application was found (started on its
// own, it would always seem to succeed). With no xdg-open at all, Qt's own opener is asked, which
// finds none here either. Every failure is logged with what was called and why.
TEST(DesktopOpener, TellsHowTheOpenWentAndLogsAFailure) {
    struct Case {
        std::optional<int> exitStatus;  // none: no xdg-open on PATH
        Outcome outcome;
        const char* logged;  // in the log line, or nothing logged
    };
    for (const Case& c : {Case{0, Outcome::opened, nullptr},
                          Case{3, Outcome::noApplication, "xdg-open could not open <private>: exit status 3"},
                          Case{4, Outcome::failed, "xdg-open could not open <private>: exit status 4"},
                          Case{std::nullopt, Outcome::noApplication, "QDesktopServices::openUrl could not open"}}) {
        SCOPED_TRACE(c.exitStatus ? std::to_string(*c.exitStatus) : std::string("no opener"));
        const StandInOpener opener(c.exitStatus);
        LogCapture log(LogCapture::QtMessages::captured);
        std::optional<DesktopOpenResult> told;
        QObject receiver;
        openOnDesktop(&receiver, QUrl(QStringLiteral("http://localhost:8765")),
                      [&](DesktopOpenResult result) { told = result; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return told.has_value(); }, 10s));
        EXPECT_EQ(told->outcome, c.outcome);
        if (c.exitStatus) {
            EXPECT_EQ(opener.asked(), "http://localhost:8765");
        }
        const auto errors = log.errors("app");
        if (c.logged) {
            EXPECT_TRUE(anyContains(errors, c.logged)) << ::testing::PrintToString(errors);
        } else {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        }
    }
}

// An xdg-open that starts the application and exits at once is reaped as it exits, leaving no
// zombie behind, and the application holds none of this process's descriptors: its output goes
// nowhere of ours, so it outlives the process that opened it.
TEST(DesktopOpener, AnOpenerIsReapedAsItExitsAndWhatItStartedHoldsNothingOfOurs) {
    const StandInApplication application;
    const StandInOpener opener(0, &application);
    std::optional<DesktopOpenResult> told;
    QObject receiver;
    openOnDesktop(&receiver, QUrl(QStringLiteral("http://localhost:8765")),
                  [&](DesktopOpenResult result) { told = result; });
    ASSERT_TRUE(pumpMainThreadUntil([&] { return told.has_value(); }, 20s));
    EXPECT_EQ(told->outcome, Outcome::opened);
    ASSERT_TRUE(opener.pid().has_value());
    const auto left = readProcessInfo(SysRoot("/"), *opener.pid());
    EXPECT_FALSE(left.has_value()) << "left in state " << left->state;
    ASSERT_TRUE(pumpMainThreadUntil([&] { return application.pid().has_value(); }));
    EXPECT_EQ(application.streams(), "/dev/null\n/dev/null\n");
    application.letGo();
    EXPECT_TRUE(pumpMainThreadUntil([&] { return application.finished(); }));
}

// The open goes on when whoever asked has gone; only the telling is dropped.
TEST(DesktopOpener, OpensStillWhenTheAskerIsGone) {
    const StandInOpener opener(3);
    LogCapture log;
    const auto dropped = Background::droppedDeliveries();
    bool told = false;
    auto receiver = std::make_unique<QObject>();
    openOnDesktop(receiver.get(), QUrl(QStringLiteral("http://localhost:5173")), [&](DesktopOpenResult) { told = true; });
    receiver.reset();
    ASSERT_TRUE(pumpMainThreadUntil([&] { return Background::droppedDeliveries() > dropped; }, 10s));
    EXPECT_FALSE(told);
    EXPECT_EQ(opener.asked(), "http://localhost:5173");
    EXPECT_EQ(log.errors("app").size(), 1u);
}

// Show in Files where no file manager answers opens the folder holding the item through the same
// opener, and tells how that went.
TEST(DesktopOpener, ShowInFilesWithoutAFileManagerTellsTheOpenersFailure) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    {
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "opener-client");
        const StandInOpener opener(3);
        LogCapture log;
        std::optional<DesktopOpenResult> told;
        QObject receiver;
        showInFileManager(
            &receiver, "/home/al/.local/share/Vexlor", client,
            [](const QString& folder, std::function<void(DesktopOpenResult)> done) {
                openOnDesktop(nullptr, QUrl::fromLocalFile(folder), std::move(done));
            },
            [&](DesktopOpenResult result) { told = result; });
        ASSERT_TRUE(pumpMainThreadUntil([&] { return told.has_value(); }, 10s));
        EXPECT_EQ(told->outcome, Outcome::noApplication);
        EXPECT_EQ(opener.asked(), "file:///home/al/.local/share");
    }
    QDBusConnection::disconnectFromBus("opener-client");
}
