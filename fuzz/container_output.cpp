// An engine's container listing and resource sample (cut at the first NUL byte): any bytes give
// containers with an id, a name, an image and a state, every field valid UTF-8 and free of the
// TABs and line breaks that separate them, figures finite, running containers first. Read as
// Podman's JSON listing, the same bytes give rows of valid UTF-8 with an id of at most 12
// characters, and containers in the same order. The sentence for a failed listing is always one
// of the three.
#include <cmath>

#include "FuzzSupport.h"
#include "Heltor/Services/Processes/ContainerMonitor.h"

namespace {
void checkField(const std::string& field) {
    FUZZ_CHECK(fuzz::isValidUTF8(field));
    FUZZ_CHECK(field.find_first_of("\t\n") == std::string::npos);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(fuzz::asText(data, size), 2);
    const auto containers = heltor::containersFromOutput(parts[0], parts[1]);
    bool runningPart = true;
    for (const auto& c : containers) {
        FUZZ_CHECK(!c.id.empty() && !c.name.empty() && !c.image.empty() && !c.state.empty());
        for (const auto* field : {&c.id, &c.name, &c.image, &c.state, &c.status, &c.ports}) checkField(*field);
        if (c.memoryUsage) checkField(*c.memoryUsage);
        FUZZ_CHECK(!c.cpuPercent || std::isfinite(*c.cpuPercent));
        FUZZ_CHECK(!c.memoryPercent || std::isfinite(*c.memoryPercent));
        FUZZ_CHECK(runningPart || !c.isRunning());
        runningPart = c.isRunning();
    }
    FUZZ_CHECK(containers.size() == heltor::containersFromOutput(parts[0], std::nullopt).size());

    if (const auto rows = heltor::parsePodmanListing(parts[0])) {
        for (const auto& r : *rows) {
            FUZZ_CHECK(!r.id.empty() && r.id.size() <= 48);  // 12 characters of up to 4 bytes
            for (const auto* field : {&r.id, &r.name, &r.image, &r.state, &r.status, &r.ports}) {
                FUZZ_CHECK(fuzz::isValidUTF8(*field));
            }
        }
        const auto podman = heltor::containersFromRows(*rows, parts[1]);
        FUZZ_CHECK(podman.size() == rows->size());
        bool running = true;
        for (const auto& c : podman) {
            FUZZ_CHECK(!c.name.empty() && !c.image.empty() && !c.state.empty());
            FUZZ_CHECK(running || !c.isRunning());
            running = c.isRunning();
        }
    }

    const auto sentence = heltor::containerEngineError(parts[0]);
    FUZZ_CHECK(sentence == heltor::kContainerEngineNotRunning || sentence == heltor::kContainerEngineNoAccess ||
               sentence == heltor::kContainerEngineQueryFailed);
    const auto number = heltor::containerNumber(parts[1]);
    FUZZ_CHECK(!number || std::isfinite(*number));
    return 0;
}
