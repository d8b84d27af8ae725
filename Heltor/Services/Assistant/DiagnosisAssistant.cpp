/*
 * Takes one question from the availability check to the finished answer. ask() creates a log and a
 * shared snapshot, binds both into the tools and hands them to the backend together with the
 * instructions and the question. While the backend works, the tool callbacks fill the log; its
 * labels are read once the reply text is there.
 */
#include "Heltor/Services/Assistant/DiagnosisAssistant.h"

#include <algorithm>
#include <utility>

#include "Heltor/Platform/PlatformTexts.h"

namespace heltor {

AssistantError::AssistantError(Code code)
    : std::runtime_error(platformText("On-device answers are not available on this Mac.")), code_(code) {}

void ToolCallLog::record(const std::string& label) {
    std::lock_guard lock(mutex_);
    // A repeated label keeps its first place: A, B, A is stored as A, B.
    if (std::find(names_.begin(), names_.end(), label) == names_.end()) names_.push_back(label);
}

// Returns a copy made under the lock, so the caller can go through it while other threads still
// record.
std::vector<std::string> ToolCallLog::names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

const std::string& DiagnosisAssistant::instructions() {
    // Built on the first call and kept, so the returned reference stays valid and later calls do
    // no work.
    static const std::string text = platformText(
        "You are the diagnosis assistant inside Vexlor, a Mac activity monitor. Answer the person's"
        " question using only what the tools return. Call the tools you need before answering. Quote the"
        " measured numbers and say when they were measured. Separate what was measured from what it"
        " might mean, and say plainly when the data cannot answer the question. Never call growing"
        " memory a leak; describe it as growth. Never claim one thing caused another unless the data"
        " shows it; say \"at the same time\" instead. You cannot take actions. Do not tell the person to"
        " run terminal commands or to stop macOS system processes. You may suggest which screen in"
        " Vexlor to open (Overview, CPU, Memory, Disk, Network, GPU, Battery, Developer, History,"
        " Diagnosis). Answer in at most 150 words, in plain sentences.");
    return text;
}

AssistantAvailability DiagnosisAssistant::availability(const ModelBackend& backend) { return backend.availability(); }

AssistantAnswer DiagnosisAssistant::ask(const std::string& question, TelemetryContext context, ModelBackend& backend,
                                        std::stop_token stop) {
    if (!backend.canAsk()) throw AssistantError(AssistantError::Code::unavailable);
    auto log = std::make_shared<ToolCallLog>();
    // One copy for all six tools: the context never changes, so sharing it is the same as a copy each.
    auto snapshot = std::make_shared<const TelemetryContext>(std::move(context));
    // The log is copied into the tools, not moved, because it is read again below.
    const ModelRequest request{instructions(), question, tools(std::move(snapshot), log)};
    std::string text = backend.respond(request, std::move(stop));
    // Read after respond() has returned, so it includes the calls made on the way. If respond()
    // throws, the labels are dropped with the log.
    return AssistantAnswer{std::move(text), log->names()};
}

}  // namespace heltor
