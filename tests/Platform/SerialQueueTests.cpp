/*
 * Checks that SerialQueue runs jobs in order on another thread, that waitUntilIdle makes their
 * results readable, and that destruction finishes queued work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Heltor/Platform/SerialQueue.h"

using namespace heltor;

TEST(SerialQueue, RunsJobsInOrderOffTheCallingThreadAndDrainsOnDestruction) {
    std::vector<int> order;  // touched by the queue's thread only until it is idle
    std::thread::id ranOn;
    {
        SerialQueue queue;
        queue.async([&] {
            ranOn = std::this_thread::get_id();
            // The delay gives the second job time to overtake if jobs could overlap, which would
            // leave {2, 1}.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            order.push_back(1);
        });
        queue.async([&] { order.push_back(2); });
        queue.waitUntilIdle();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_NE(ranOn, std::this_thread::get_id());
        queue.async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            order.push_back(3);
        });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
