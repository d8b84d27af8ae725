#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "Heltor/Platform/QuitSignals.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

TEST(QuitSignals, TermIntAndHupReachTheEventLoopInsteadOfEndingTheProcess) {
    // Without it, raising SIGTERM here would end the whole test run.
    QuitSignals quit;
    ASSERT_TRUE(quit.isInstalled());
    std::vector<int> received;
    QObject::connect(&quit, &QuitSignals::received, [&](int s) { received.push_back(s); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ::raise(SIGHUP);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

    // Each is caught once: a second one ends the process the default way, should quitting hang.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(QuitSignals, ASignalTheProcessWasStartedIgnoringStaysIgnored) {
    // nohup, or a script's job in the background: the one who started it chose to keep it running.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        QuitSignals quit;
        std::vector<int> received;
        QObject::connect(&quit, &QuitSignals::received, [&](int s) { received.push_back(s); });
        ::raise(SIGHUP);
        ::raise(SIGINT);
        ASSERT_TRUE(pumpMainThreadUntil([&] { return !received.empty(); }));
        drainMainThread();
        EXPECT_EQ(received, std::vector<int>{SIGINT});
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}
