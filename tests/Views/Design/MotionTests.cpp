#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Heltor/Views/Design/Motion.h"

using namespace heltor;

// The springs the shell uses: the tab strip's (slightly under-damped) and the inspector's
// (critically damped). Each starts at 0, stays near 1 from its settling time on, and only the
// under-damped one may pass 1, by little.
TEST(Spring, SettlesWhereItSaysAndOvershootsOnlyWhenUnderDamped) {
    for (const Spring spring : {Spring{0.18, 0.85}, Spring{0.22, 1.0}}) {
        SCOPED_TRACE(spring.damping);
        EXPECT_EQ(spring.value(0), 0);
        EXPECT_EQ(spring.value(-1), 0);
        EXPECT_EQ(spring.value(std::nan("")), 0);
        const double settle = spring.settleSeconds();
        EXPECT_GT(settle, spring.response);
        EXPECT_LT(settle, 4 * spring.response);
        double peak = 0;
        for (int i = 1; i <= 400; ++i) {
            const double t = settle * 2 * i / 400.0;
            peak = std::max(peak, spring.value(t));
            if (t >= settle) {
                EXPECT_NEAR(spring.value(t), 1.0, 0.001) << t;
            }
        }
        if (spring.damping >= 1) {
            EXPECT_LE(peak, 1.0);
        } else {
            EXPECT_GT(peak, 1.0);
            EXPECT_LT(peak, 1.01);
        }
    }
}
