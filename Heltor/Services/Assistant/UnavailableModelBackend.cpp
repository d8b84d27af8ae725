/*
 * Serves as the backend when no model is configured: availability() reports a text saying so, and
 * respond() throws an error with the same text.
 */
#include "Heltor/Services/Assistant/UnavailableModelBackend.h"

#include "Heltor/Platform/PlatformTexts.h"

namespace heltor {

namespace {
const std::string& notConfigured() {
    // Built on first use and kept, so the returned reference stays valid.
    static const std::string text = platformText(ModelAvailabilityTexts::notConfigured);
    return text;
}
}  // namespace

AssistantAvailability UnavailableModelBackend::availability() const {
    return AssistantAvailability::makeUnavailable(notConfigured());
}

std::string UnavailableModelBackend::respond(const ModelRequest&, std::stop_token) {
    throw ModelSessionError(notConfigured());
}

}  // namespace heltor
