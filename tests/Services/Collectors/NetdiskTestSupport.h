#pragma once
#include <memory>
#include <utility>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "support/FixtureTree.h"

namespace heltor::testing {

// A context that reads `root`, on `clock` when one is given; the rest as the application has it.
inline PlatformContext contextFor(std::shared_ptr<const SysRoot> root, std::shared_ptr<Clock> clock = nullptr) {
    PlatformContext c;
    c.root = std::move(root);
    if (clock) c.clock = std::move(clock);
    return c;
}

// A fake clock and an in-memory settings store, shared by the collectors made on one fixture tree.
struct TestContext {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    PlatformContext context(const FixtureTree& tree) const {
        PlatformContext c;
        c.root = tree.root();
        c.clock = clock;
        c.settings = settings;
        return c;
    }
};

}  // namespace heltor::testing
