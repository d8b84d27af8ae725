#pragma once
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Heltor/Services/Assistant/ModelBackend.h"

namespace heltor::testing {

// A model that makes the tool calls it is given, in order, then answers `reply` (or fails with
// `failWith`). A call with arguments that don't fit is answered with the error, as a real
// backend reports it to the model.
class ScriptedModelBackend : public ModelBackend {
public:
    struct Call {
        std::string tool;
        nlohmann::json arguments = nlohmann::json::object();
    };

    bool askable = true;
    AssistantAvailability cached = AssistantAvailability::makeAvailable();
    std::vector<Call> calls;
    std::string reply = "An answer.";
    std::optional<std::string> failWith;

    int respondCount = 0;
    std::optional<ModelRequest> lastRequest;
    std::vector<std::string> results;  // each call's text, or "error: " and the message

    AssistantAvailability availability() const override { return cached; }
    void refreshAvailability() override {}
    bool canAsk() const override { return askable; }
    std::string respond(const ModelRequest& request, std::stop_token) override {
        ++respondCount;
        lastRequest = request;
        for (const auto& call : calls) {
            const auto tool = std::find_if(request.tools.begin(), request.tools.end(),
                                           [&call](const ModelTool& t) { return t.name == call.tool; });
            if (tool == request.tools.end()) throw ModelSessionError("no tool " + call.tool);
            try {
                results.push_back(tool->call(call.arguments));
            } catch (const ToolArgumentError& e) {
                results.push_back(std::string("error: ") + e.what());
            }
        }
        if (failWith) throw ModelSessionError(*failWith);
        return reply;
    }
};

}  // namespace heltor::testing
