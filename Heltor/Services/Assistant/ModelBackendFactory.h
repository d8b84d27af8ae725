#pragma once
#include <memory>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/Services/Assistant/LoopbackModelClient.h"
#include "Heltor/Services/Assistant/ModelBackend.h"

namespace heltor {

// The settings that point the assistant at a model server; set by hand in the settings file.
namespace AssistantSettingsKeys {
inline constexpr const char* assistantServerURL = "assistantServerURL";  // e.g. "http://127.0.0.1:8080"
inline constexpr const char* assistantModelName = "assistantModelName";  // an id the server lists
}  // namespace AssistantSettingsKeys

// The loopback client when both settings are set and the address is acceptable; otherwise the
// backend that is never available. A set address that is refused is logged with the reason.
std::unique_ptr<ModelBackend> makeModelBackend(const SettingsStore& settings, LoopbackModelClient::Options options = {});

}  // namespace heltor
