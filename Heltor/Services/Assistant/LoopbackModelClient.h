#pragma once
#include <chrono>
#include <mutex>

#include "Heltor/Services/Assistant/LoopbackHttp.h"
#include "Heltor/Services/Assistant/ModelBackend.h"
#include "Heltor/Services/Assistant/ModelServerAddress.h"

namespace heltor {

// A language-model server on this machine's loopback interface that speaks the OpenAI-compatible
// chat-completions API with tool calls (llama.cpp's server, Ollama and others).
//
// Availability is GET {base}/v1/models: no answer, a transport error or a list that can't be read
// is "unavailable"; 503 (a server still loading its model) or a list without the configured model
// is "still downloading or preparing"; the model listed (its exact id, or the same up to a
// ":latest" tag) is available.
//
// A question is POST {base}/v1/chat/completions with the instructions, the question and the tools,
// repeated with the tools' results for as long as the model asks for tools: at most kMaxToolRounds
// rounds, within one time-out for the whole question, ended early by the stop token.
class LoopbackModelClient final : public ModelBackend {
public:
    static constexpr int kMaxToolRounds = 8;

    struct Options {
        std::chrono::milliseconds questionTimeout{60'000};
        std::chrono::milliseconds availabilityTimeout{5'000};
        LoopbackHttpClient::Options http;
    };

    LoopbackModelClient(ModelServerAddress server, std::string model) : LoopbackModelClient(std::move(server), std::move(model), Options{}) {}
    LoopbackModelClient(ModelServerAddress server, std::string model, Options options);

    AssistantAvailability availability() const override;
    void refreshAvailability() override;
    bool canAsk() const override { return true; }
    std::string respond(const ModelRequest& request, std::stop_token stop) override;

private:
    LoopbackHttpResponse send(const std::string& path, const std::string* body, std::chrono::milliseconds timeout,
                              std::stop_token stop) const;

    const ModelServerAddress server_;
    const std::string model_;
    const Options options_;
    const LoopbackHttpClient http_;
    mutable std::mutex mutex_;
    AssistantAvailability availability_;
    mutable bool refusalLogged_ = false;  // under mutex_
};

}  // namespace heltor
