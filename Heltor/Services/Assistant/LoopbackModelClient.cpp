/*
 * Puts questions to a chat-completions server and keeps the last known availability of the
 * configured model. Requests for both go through send(), which turns the HTTP client's outcome
 * into nothing more than a log line on refusal and leaves the judgement to its caller.
 * refreshAvailability() asks the server without holding the mutex and stores its finding under it,
 * where availability() reads it. respond() keeps the conversation in a local message list, so
 * questions share no state beyond the constant settings; it resends the whole list after each
 * round of tool calls until the model answers. Failures of a question leave as ModelSessionError,
 * while mistakes the model can correct go back to it as tool results.
 */
#include "Heltor/Services/Assistant/LoopbackModelClient.h"

#include <fmt/format.h>

#include <algorithm>

#include "Heltor/Services/Assistant/ModelReply.h"
#include "Heltor/Services/Assistant/UnavailableModelBackend.h"
#include "Shared/HeltorLog.h"
#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;
using Outcome = LoopbackHttpResponse::Outcome;

constexpr const char* kModelsPath = "/v1/models";
constexpr const char* kChatPath = "/v1/chat/completions";

// Invalid UTF-8 can't reach here (tool texts are ours, the rest was decoded strictly), but a dump
// must never throw.
std::string encode(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The "g" format drops trailing zeros: 60000 ms reads "60" and 1500 ms reads "1.5".
std::string seconds(std::chrono::milliseconds d) { return fmt::format("{:g}", static_cast<double>(d.count()) / 1000.0); }

// What the model gets back for one tool call: the tool's text, or a short error it can act on.
std::string runTool(const std::vector<ModelTool>& tools, const ModelToolCall& call) {
    const auto tool = std::find_if(tools.begin(), tools.end(), [&](const ModelTool& t) { return t.name == call.name; });
    // A tool with an empty `call` is answered like an unknown one; invoking it would throw
    // std::bad_function_call and end the question below.
    if (tool == tools.end() || !tool->call) return "Error: there is no tool named \"" + call.name + "\".";
    const auto arguments = decodeToolArguments(call.argumentsText);
    if (!arguments) return "Error: the arguments are not a JSON object.";
    // ToolArgumentError derives from std::exception, so its handler has to come first. In the
    // other order, arguments the model could correct would end the whole question.
    try {
        return tool->call(*arguments);
    } catch (const ToolArgumentError& e) {
        return std::string("Error: ") + e.what();
    } catch (const std::exception&) {
        // The exception's own text is left out, because this message is shown to the user.
        throw ModelSessionError("The tool " + call.name + " failed.");
    }
}

}  // namespace

// Members are initialised in declaration order, so options_ is filled before http_ reads it. Until
// the first refresh the model counts as unavailable.
LoopbackModelClient::LoopbackModelClient(ModelServerAddress server, std::string model, Options options)
    : server_(std::move(server)),
      model_(std::move(model)),
      options_(std::move(options)),
      http_(options_.http),
      availability_(AssistantAvailability::makeUnavailable(ModelAvailabilityTexts::unavailable)) {}

AssistantAvailability LoopbackModelClient::availability() const {
    std::lock_guard lock(mutex_);
    return availability_;
}

// A null `body` makes a GET, anything else a POST. The refusal flag is written under the mutex
// because a refresh and a question may be in here at once; it limits the log to one refusal per
// client, however often availability is polled.
LoopbackHttpResponse LoopbackModelClient::send(const std::string& path, const std::string* body,
                                               std::chrono::milliseconds timeout, std::stop_token stop) const {
    LoopbackHttpResponse r = body ? http_.postJSON(server_, path, *body, timeout, std::move(stop))
                                  : http_.get(server_, path, timeout, std::move(stop));
    if (r.outcome == Outcome::refused) {
        std::lock_guard lock(mutex_);
        if (!refusalLogged_) {
            refusalLogged_ = true;
            HeltorLog::app().error("assistant server %s refused: %{public}s", server_.authority(), r.error);
        }
    }
    return r;
}

void LoopbackModelClient::refreshAvailability() {
    // The mutex is not held during the request, so availability() doesn't wait for the network.
    // The empty stop token can't be triggered, which leaves the time-out as the limit.
    const LoopbackHttpResponse r = send(kModelsPath, nullptr, options_.availabilityTimeout, {});
    // The paths that don't assign `found` (no HTTP answer, another status, an unreadable list) end
    // as unavailable.
    AssistantAvailability found = AssistantAvailability::makeUnavailable(ModelAvailabilityTexts::unavailable);
    std::string why = r.outcome == Outcome::complete ? "HTTP " + std::to_string(r.status) : r.error;
    if (r.outcome == Outcome::complete) {
        if (r.status == 503) {
            found = AssistantAvailability::makeUnavailable(ModelAvailabilityTexts::notReady);
        } else if (r.status >= 200 && r.status < 300) {
            // A readable but empty list is still a list: it leads to "not ready", not to
            // "unavailable".
            if (const auto ids = decodeModelList(r.body)) {
                const bool listed = std::any_of(ids->begin(), ids->end(),
                                                [&](const std::string& id) { return modelNamesMatch(model_, id); });
                found = listed ? AssistantAvailability::makeAvailable()
                               : AssistantAvailability::makeUnavailable(ModelAvailabilityTexts::notReady);
                if (!listed) why = "the model is not listed";
            } else {
                why = "the model list can't be read";
            }
        }
    }
    std::lock_guard lock(mutex_);
    if (found != availability_) {
        // Logged when it changes, with the reason, for whoever sets the server up.
        if (found.isAvailable()) {
            HeltorLog::app().info("assistant model available: %{public}s", model_);
        } else {
            HeltorLog::app().info("assistant model unavailable: %{public}s (%s)", found.text, why);
        }
    }
    availability_ = std::move(found);
}

std::string LoopbackModelClient::respond(const ModelRequest& request, std::stop_token stop) {
    // One deadline covers all rounds and the tools run between them. With 60 s in total, a first
    // round that takes 45 s leaves the next request about 15 s.
    const auto deadline = SteadyClock::now() + options_.questionTimeout;
    const std::string timedOut = "The model did not answer within " + seconds(options_.questionTimeout) + " s.";

    json tools = json::array();
    for (const ModelTool& t : request.tools) {
        tools.push_back({{"type", "function"},
                         {"function", {{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}}}});
    }
    json messages = json::array({
        {{"role", "system"}, {"content", request.instructions}},
        {{"role", "user"}, {"content", request.question}},
    });

    // `round` counts the replies that asked for tools. With a limit of 8, rounds 0 to 7 may run
    // tools; the ninth request may still bring an answer, but another wish for tools there throws.
    for (int round = 0;; ++round) {
        // The body is built anew each round with the full conversation, since the chat-completions
        // API keeps nothing between requests.
        json body = {{"model", model_}, {"messages", messages}, {"stream", false}};
        if (!tools.empty()) body["tools"] = tools;
        const std::string text = encode(body);

        // The cast cuts fractions, so less than 1 ms left counts as timed out and the HTTP client
        // gets a time-out of at least 1 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) throw ModelSessionError(timedOut);
        const LoopbackHttpResponse r = send(kChatPath, &text, left, stop);
        // Every outcome but `complete` throws, so the code below can rely on a status and a body.
        switch (r.outcome) {
            case Outcome::complete: break;
            case Outcome::cancelled: throw ModelSessionError("The question was cancelled.");
            case Outcome::timedOut: throw ModelSessionError(timedOut);
            case Outcome::refused: throw ModelSessionError("The model server's address can't be used: " + r.error + ".");
            case Outcome::tooLarge: throw ModelSessionError("The model server's answer is too large.");
            case Outcome::failed:
                throw ModelSessionError("The model server could not be reached: " +
                                        std::string(truncateUTF8(sanitizeForDisplay(r.error), 200)));
        }
        // Redirects are handled before the general status check to get a message of their own; the
        // body of a 3xx is not looked at.
        if (r.status >= 300 && r.status < 400) {
            throw ModelSessionError("The model server answered with a redirect (HTTP " + std::to_string(r.status) +
                                    "), which is not followed.");
        }
        if (r.status < 200 || r.status >= 300) {
            const auto message = decodeServerError(r.body);
            throw ModelSessionError("The model server answered with HTTP " + std::to_string(r.status) +
                                    (message ? ": " + *message : std::string(".")));
        }

        const ModelReply reply = decodeModelReply(r.body);
        if (reply.kind == ModelReply::Kind::malformed) {
            throw ModelSessionError("The model server's answer could not be read: " + reply.error + ".");
        }
        if (reply.kind == ModelReply::Kind::answer) {
            // Whitespace alone counts as empty, but an accepted answer is returned untrimmed.
            if (!reply.content || trimASCIIWhitespace(*reply.content).empty()) {
                throw ModelSessionError("The model gave an empty answer.");
            }
            return *reply.content;
        }
        if (round >= kMaxToolRounds) {
            throw ModelSessionError("The model asked for tools more than " + std::to_string(kMaxToolRounds) +
                                    " times without answering.");
        }

        // The assistant's turn goes back as it came, then one "tool" message per call.
        json calls = json::array();
        // The arguments go back as text even if they aren't valid JSON, so the model sees what it
        // wrote next to the error. An id that decodeModelReply made up, such as "call_0", is used
        // here and in the tool message, so the two still match.
        for (const ModelToolCall& call : reply.toolCalls) {
            calls.push_back({{"id", call.id},
                             {"type", "function"},
                             {"function", {{"name", call.name}, {"arguments", call.argumentsText}}}});
        }
        messages.push_back({{"role", "assistant"},
                            {"content", reply.content ? json(*reply.content) : json(nullptr)},
                            {"tool_calls", std::move(calls)}});
        for (const ModelToolCall& call : reply.toolCalls) {
            // Checked before each tool, because otherwise the token would not be looked at until
            // the next request. A tool that is already running is not interrupted.
            if (stop.stop_requested()) throw ModelSessionError("The question was cancelled.");
            messages.push_back({{"role", "tool"}, {"tool_call_id", call.id}, {"content", runTool(request.tools, call)}});
        }
    }
}

}  // namespace heltor
