#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Heltor/Services/Assistant/DiagnosisAssistant.h"

namespace heltor {

// How one question ended, as the ask panel shows it.
struct AssistantResult {
    std::optional<AssistantAnswer> answer;  // absent when the question failed
    // "The model could not answer: " and the error's text; empty with an answer.
    std::string errorText;
    bool operator==(const AssistantResult&) const = default;
};

// One question put to the assistant without blocking the main thread: `ask` runs on a thread of
// its own, which owns the context and a share of the backend, and the result comes back through
// Background::run. Cancelling or destroying the question asks the backend to stop and makes
// sure the result is never delivered; neither waits for the thread, which may still be waiting
// on the network and ends on its own. Made, cancelled and destroyed on the main thread.
class AssistantQuestion {
public:
    using Completion = std::function<void(AssistantResult)>;

    AssistantQuestion(std::string question, TelemetryContext context, std::shared_ptr<ModelBackend> backend,
                      Completion onDone);
    ~AssistantQuestion();
    AssistantQuestion(const AssistantQuestion&) = delete;
    AssistantQuestion& operator=(const AssistantQuestion&) = delete;

    void cancel();
    // The result was delivered, or the question was cancelled.
    bool isFinished() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace heltor
