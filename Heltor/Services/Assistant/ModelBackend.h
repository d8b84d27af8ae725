#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "Heltor/Services/Assistant/AssistantRecords.h"

namespace heltor {

// Arguments the model sent that don't fit the tool's schema (missing or mistyped property). The
// backend answers the model with the message as the tool's result instead of failing the question.
class ToolArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error of the model session (server refused, time-out, malformed reply, too many tool rounds,
// cancelled). `what()` is the text the ask panel shows after "The model could not answer: ".
class ModelSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One tool the model may call during a question.
struct ModelTool {
    std::string name;
    std::string description;
    // JSON Schema of the arguments: {"type":"object","properties":{...},"required":[...]}.
    nlohmann::json parameters;
    // Runs off the main thread with the decoded arguments object; returns the tool's text.
    // Throws ToolArgumentError for arguments that don't fit `parameters`.
    std::function<std::string(const nlohmann::json& arguments)> call;
};

struct ModelRequest {
    std::string instructions;
    std::string question;
    std::vector<ModelTool> tools;  // in the order they are offered to the model
};

// The language model a question is put to. There is no system model on Linux; the backends are
// "none configured" and a client for a model server on this machine's loopback interface.
class ModelBackend {
public:
    virtual ~ModelBackend() = default;

    // The last known availability; never blocks, safe on the main thread.
    virtual AssistantAvailability availability() const = 0;
    // Finds the availability afresh (may wait on the network); never call on the main thread.
    virtual void refreshAvailability() = 0;
    // Whether questions can be put to a model at all (false for "none configured", where asking
    // fails with the assistant's own "unavailable" error before any session starts).
    virtual bool canAsk() const = 0;
    // One question, one session: blocks until the model's final reply text and calls tools as the
    // model asks. Throws ModelSessionError; stops early, throwing, once `stop` is requested.
    virtual std::string respond(const ModelRequest& request, std::stop_token stop) = 0;
};

}  // namespace heltor
