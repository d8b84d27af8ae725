#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Services/Assistant/AssistantRecords.h"
#include "Heltor/Services/Assistant/ModelBackend.h"
#include "Heltor/Services/Assistant/TelemetryContext.h"

namespace heltor {

// The assistant's own error: no model can be asked on this machine. Equal by case.
class AssistantError : public std::runtime_error {
public:
    enum class Code { unavailable };

    explicit AssistantError(Code code);
    Code code() const { return code_; }
    bool operator==(const AssistantError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// The labels of one question's tool calls: each text once, in the order first recorded. An
// actor: its calls run one at a time under its lock, so the model's tool calls may come from
// any thread.
class ToolCallLog {
public:
    void record(const std::string& label);
    std::vector<std::string> names() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

// Answers a question about this machine with a language model that may call only six read-only
// tools over a snapshot of the readings. Stateless: every question gets a new log, new tools and
// a new session, so nothing carries over from one question to the next.
class DiagnosisAssistant {
public:
    DiagnosisAssistant() = delete;

    // What the model is told before the question (786 characters, one paragraph).
    static const std::string& instructions();

    // The backend's last known availability. The backend refreshes it off the main thread: finding
    // it afresh at each draw would put a network request on the UI thread.
    static AssistantAvailability availability(const ModelBackend& backend);

    // The six tools, in the order they are offered: systemStatus, topApps, appTrend, insights,
    // history, developerServers. Each records its label in `log`, then renders from `context`.
    static std::vector<ModelTool> tools(std::shared_ptr<const TelemetryContext> context,
                                        std::shared_ptr<ToolCallLog> log);

    // Blocks until the model has answered; never on the main thread. Throws AssistantError
    // (unavailable) without starting a session when the backend cannot ask at all; passes the
    // backend's errors (ModelSessionError) on unchanged. Stops early, throwing, once `stop` is
    // requested.
    static AssistantAnswer ask(const std::string& question, TelemetryContext context, ModelBackend& backend,
                               std::stop_token stop = {});
};

}  // namespace heltor

template <> struct std::hash<heltor::AssistantError> {
    size_t operator()(const heltor::AssistantError& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.code()));
    }
};
