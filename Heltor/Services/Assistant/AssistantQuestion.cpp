#include "Heltor/Services/Assistant/AssistantQuestion.h"

#include <stop_token>
#include <utility>

#include "Heltor/Platform/Background.h"

namespace heltor {

namespace {

constexpr const char* kErrorPrefix = "The model could not answer: ";

AssistantResult answer(const std::string& question, TelemetryContext context, ModelBackend& backend,
                       std::stop_token stop) {
    try {
        return {DiagnosisAssistant::ask(question, std::move(context), backend, std::move(stop)), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, kErrorPrefix + std::string(e.what())};
    } catch (...) {
        return {std::nullopt, kErrorPrefix + std::string("An unknown error occurred.")};
    }
}

}  // namespace

// `onDone` is touched on the main thread only: by cancel() and by the posted delivery.
struct AssistantQuestion::Shared {
    std::stop_source stop;
    Completion onDone;
};

AssistantQuestion::AssistantQuestion(std::string question, TelemetryContext context,
                                     std::shared_ptr<ModelBackend> backend, Completion onDone)
    : shared_(std::make_shared<Shared>()) {
    shared_->onDone = std::move(onDone);
    // Nothing waits for the thread: it owns everything it touches and may outlive this object by
    // as long as the backend takes to notice the stop.
    Background::run(
        "vexlor-ask",
        [question = std::move(question), context = std::move(context), backend = std::move(backend),
         stop = shared_->stop.get_token()]() mutable { return answer(question, std::move(context), *backend, stop); },
        [shared = shared_](AssistantResult result) {
            if (shared->stop.stop_requested() || !shared->onDone) return;
            Completion done = std::move(shared->onDone);
            shared->onDone = nullptr;
            done(std::move(result));
        });
}

AssistantQuestion::~AssistantQuestion() { cancel(); }

void AssistantQuestion::cancel() {
    shared_->stop.request_stop();
    shared_->onDone = nullptr;
}

bool AssistantQuestion::isFinished() const { return !shared_->onDone; }

}  // namespace heltor
