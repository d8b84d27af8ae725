#include "Heltor/Services/Assistant/UnavailableModelBackend.h"

namespace heltor {

AssistantAvailability UnavailableModelBackend::availability() const {
    return AssistantAvailability::makeUnavailable(ModelAvailabilityTexts::unavailable);
}

std::string UnavailableModelBackend::respond(const ModelRequest&, std::stop_token) {
    throw ModelSessionError(ModelAvailabilityTexts::unavailable);
}

}  // namespace heltor
