#pragma once
#include <memory>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Collectors/Collectors.h"
#include "support/FixtureTree.h"

namespace heltor::testing {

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
