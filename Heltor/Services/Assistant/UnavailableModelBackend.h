#pragma once
#include "Heltor/Services/Assistant/ModelBackend.h"

namespace heltor {

// The availability texts a model backend reports.
namespace ModelAvailabilityTexts {
inline constexpr const char* unavailable = "The on-device model is unavailable.";
inline constexpr const char* notReady = "The on-device model is still downloading or preparing. Try again later.";
}  // namespace ModelAvailabilityTexts

// No model configured: never available, and no question is ever put to a model.
class UnavailableModelBackend final : public ModelBackend {
public:
    AssistantAvailability availability() const override;
    void refreshAvailability() override {}
    bool canAsk() const override { return false; }
    // Never reached (canAsk() is false); throws ModelSessionError all the same.
    std::string respond(const ModelRequest& request, std::stop_token stop) override;
};

}  // namespace heltor
