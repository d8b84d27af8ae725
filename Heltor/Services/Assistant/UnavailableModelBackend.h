#pragma once
#include "Heltor/Services/Assistant/ModelBackend.h"

namespace heltor {

// The availability texts a model backend reports.
namespace ModelAvailabilityTexts {
// No model server set (or one set that can't be used), as written; shown through platformText.
inline constexpr const char* notConfigured = "On-device answers need macOS 26 or later with Apple Intelligence.";
inline constexpr const char* unavailable = "The on-device model is unavailable.";
inline constexpr const char* notReady = "The on-device model is still downloading or preparing. Try again later.";
}  // namespace ModelAvailabilityTexts

// No model configured: never available ("On-device answers need a language-model server on this
// computer."), and no question is ever put to a model.
class UnavailableModelBackend final : public ModelBackend {
public:
    AssistantAvailability availability() const override;
    void refreshAvailability() override {}
    bool canAsk() const override { return false; }
    // Never reached (canAsk() is false); throws ModelSessionError all the same.
    std::string respond(const ModelRequest& request, std::stop_token stop) override;
};

}  // namespace heltor
