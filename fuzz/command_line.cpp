// The command-line front end with a fake context: the input cut at NUL bytes gives the outside
// text of the second canned reading, then the arguments; sleeps that return at once and
// a watch loop cut after a few passes; no signal is ever sent. The exit status is 0, 1 or 2,
// and standard output is valid UTF-8 without control characters but line breaks.
#include "CommandLineHarness.h"
#include "FuzzSupport.h"

namespace {

struct WatchCut {};

// Valid UTF-8 with no control character but the line break and the tab that separates top's
// columns (names never carry one: theirs become U+FFFD); where not, the spot is shown.
bool isCleanOutput(std::string_view text) {
    if (!fuzz::isValidUTF8(text)) {
        std::fprintf(stderr, "output is not valid UTF-8\n");
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c1) {
            const size_t from = i < 40 ? 0 : i - 40;
            std::fprintf(stderr, "control character 0x%02X at %zu in: %s\n", c1 ? static_cast<unsigned char>(text[i + 1]) : c, i,
                         std::string(text.substr(from, 80)).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::splitAtNul(fuzz::asText(data, size), 9);
    const std::string outside(pieces.front());
    const std::vector<std::string> arguments(pieces.begin() + 1, pieces.end());

    CommandLineHarness harness;
    heltor::SystemMetrics odd = fullReading();
    odd.cpu.chipModel = outside;
    odd.network.primaryInterface = outside;
    odd.network.activeInterfaces = {outside};
    odd.wifi.ssid = outside;
    odd.gpu.model = outside;
    odd.battery->adapterName = outside;
    odd.thermal.stateLabel = outside;
    odd.systemInfo.hostname = outside;
    odd.systemInfo.osVersion = outside;
    harness.readings = {fullReading(), odd};
    harness.afterSleep = [](std::size_t sleeps) {
        if (sleeps > 4) throw WatchCut{};
    };
    int status = 0;
    try {
        status = harness.run(arguments);
    } catch (const WatchCut&) {
        FUZZ_CHECK(std::find(arguments.begin(), arguments.end(), "--watch") != arguments.end());
    }
    FUZZ_CHECK(status == 0 || status == 1 || status == 2);
    FUZZ_CHECK(isCleanOutput(harness.out));
    return 0;
}
