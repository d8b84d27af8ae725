#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "Heltor/Platform/QuitSignals.h"
#include "support/MainThreadPump.h"

using namespace heltor;
using namespace heltor::testing;

TEST(QuitSignals, TermAndIntReachTheEventLoopInsteadOfEndingTheProcess) {
    // Without it, raising SIGTERM here would end the whole test run.
    QuitSignals quit;
    ASSERT_TRUE(quit.isInstalled());
    std::vector<int> received;
    QObject::connect(&quit, &QuitSignals::received, [&](int s) { received.push_back(s); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ASSERT_TRUE(pumpMainThreadUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));

    // Each is caught once: a second one ends the process the default way, should quitting hang.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
