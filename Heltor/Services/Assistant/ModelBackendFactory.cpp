/*
 * Chooses the backend from two settings, the server's address and the model's name. Missing or
 * blank settings quietly give the unavailable backend, refused ones give it with a log entry, so
 * the caller gets a usable object in each case.
 */
#include "Heltor/Services/Assistant/ModelBackendFactory.h"

#include "Heltor/Services/Assistant/UnavailableModelBackend.h"
#include "Shared/HeltorLog.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

// A missing setting and one of only whitespace both come back as empty text, so the caller needs a
// single check.
std::string setting(const SettingsStore& settings, const char* key) {
    const auto value = settings.value(key);
    return value ? std::string(trimASCIIWhitespace(*value)) : std::string();
}

}  // namespace

std::unique_ptr<ModelBackend> makeModelBackend(const SettingsStore& settings, LoopbackModelClient::Options options) {
    const std::string url = setting(settings, AssistantSettingsKeys::assistantServerURL);
    const std::string model = setting(settings, AssistantSettingsKeys::assistantModelName);
    if (url.empty() || model.empty()) return std::make_unique<UnavailableModelBackend>();

    auto parsed = parseModelServerURL(url);
    if (!parsed.address) {
        HeltorLog::app().error("assistantServerURL refused: %{public}s", parsed.refusal);
        return std::make_unique<UnavailableModelBackend>();
    }
    // The name goes into every request; a hand-edited file could hold anything.
    if (model.size() > 256 || sanitizeForDisplay(model) != model) {
        // The name is refused instead of cleaned up: an altered name might no longer match an id
        // the server lists.
        HeltorLog::app().error("assistantModelName refused: not a plain name of at most 256 bytes");
        return std::make_unique<UnavailableModelBackend>();
    }
    return std::make_unique<LoopbackModelClient>(std::move(*parsed.address), model, std::move(options));
}

}  // namespace heltor
