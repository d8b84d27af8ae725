/*
 * Runs LoopbackModelClient against a small HTTP server in the test process and checks both sides:
 * what the client returns or throws, and which requests the server received. A question goes out
 * as a chat request; tool calls in the reply are run and sent back with the whole conversation
 * until a text answer, an error, a time-out or a stop ends it. Availability is a separate path, a
 * cached value that changes when refreshAvailability() asks the server for its models. The last
 * tests cover the factory, which picks this client or a backend that refuses each question,
 * depending on two settings.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <fstream>
#include <thread>

#include "Heltor/Platform/QSettingsStore.h"
#include "Heltor/Services/Assistant/LoopbackModelClient.h"
#include "Heltor/Services/Assistant/ModelBackendFactory.h"
#include "Heltor/Services/Assistant/UnavailableModelBackend.h"
#include "ToolCalls.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::LogCapture;
using heltor::testing::LoopbackHttpServer;
using heltor::testing::ScopedEnvironmentVariable;
using heltor::testing::toolCall;
using nlohmann::json;
using Reply = LoopbackHttpServer::Reply;

namespace {

// The texts separate three states: no usable reply from the server, no usable settings, and a
// server that replies but doesn't have the model ready.
const std::string kUnavailable = "The on-device model is unavailable.";
const std::string kNotConfigured = "On-device answers need a language-model server on this computer.";
const std::string kNotReady = "The on-device model is still downloading or preparing. Try again later.";

// Dereferences the parse result without a check, so it is meant for URLs that are known to parse.
ModelServerAddress addressOf(const std::string& url) { return *parseModelServerURL(url).address; }

// The assistant's turn in the full reply shape. The calls must be a JSON array, also when there is
// just one.
std::string toolCallsReply(const json& calls) {
    return json{{"choices", {{{"index", 0},
                              {"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}}},
                              {"finish_reason", "tool_calls"}}}}}
        .dump();
}

std::string answerReply(const std::string& text) {
    return json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}}}.dump();
}

// Replies to the chat endpoint in order, the last one again once they run out.
LoopbackHttpServer::Handler scripted(std::vector<Reply> replies) {
    // The queue sits behind a shared_ptr so that the lambda can change it without being mutable,
    // and copies of the handler advance the same script. At least one reply is required, as
    // front() on an empty deque is undefined.
    auto queue = std::make_shared<std::deque<Reply>>(replies.begin(), replies.end());
    return [queue](const LoopbackHttpServer::Request&) {
        Reply r = queue->front();
        if (queue->size() > 1) queue->pop_front();
        return r;
    };
}

Reply ok(std::string body) { return {200, std::move(body)}; }

// Two tools in the shape the assistant hands over; each call is noted.
struct Tools {
    // The handlers in list() capture this, so a Tools object must stay in place for as long as a
    // request made from it is in use.
    std::vector<json> calls;
    std::vector<ModelTool> list() {
        return {
            {"systemStatus", "Current readings.", {{"type", "object"}, {"properties", json::object()}},
             [this](const json& a) {
                 calls.push_back(a);
                 return std::string("CPU 12 %");
             }},
            {"topApps", "Apps ranked by a resource.",
             {{"type", "object"},
              {"properties", {{"metric", {{"type", "string"}}}, {"limit", {{"type", "integer"}}}}},
              {"required", {"metric", "limit"}}},
             [this](const json& a) {
                 // Noted before the arguments are checked, so a call that is then refused still
                 // appears in calls.
                 calls.push_back(a);
                 if (!a.contains("limit") || !a["limit"].is_number_integer()) {
                     // Reaches the model as a tool message, "Error: " followed by this text, and
                     // the question goes on.
                     throw ToolArgumentError("limit is not a whole number");
                 }
                 return "top " + a["metric"].get<std::string>() + " " + std::to_string(a["limit"].get<int>());
             }},
        };
    }
};

ModelRequest request(Tools& tools) { return {"Be brief.", "Why is my Mac slow?", tools.list()}; }

// Returns the text of a session error, or "(answered)" if there was none, so an unexpected success
// shows up as a plain mismatch. Other exception types pass through and fail the test.
std::string failureOf(ModelBackend& backend, const ModelRequest& r, std::stop_token stop = {}) {
    try {
        backend.respond(r, std::move(stop));
    } catch (const ModelSessionError& e) {
        return e.what();
    }
    return "(answered)";
}

}  // namespace

TEST(LoopbackModelClient, ServesToolCallsUntilTheAnswer) {
    // Round one has two good calls. Round two has three bad ones: a limit of the wrong type,
    // arguments cut off in the middle of the JSON, and a tool that doesn't exist. Round three
    // answers.
    LoopbackHttpServer server(scripted({
        ok(toolCallsReply({toolCall("call_1", "topApps", R"({"metric":"cpu","limit":3})"),
                           toolCall("call_2", "systemStatus", "{}")})),
        ok(toolCallsReply({toolCall("call_3", "topApps", R"({"metric":"cpu","limit":"three"})"),
                           toolCall("call_4", "topApps", R"({"metric":)"), toolCall("call_5", "reboot", "{}")})),
        ok(answerReply("Safari uses the most CPU.")),
    }));
    Tools tools;
    // The configured address already ends in /v1, and the target checked below shows that it isn't
    // added a second time.
    LoopbackModelClient client(addressOf(server.url() + "/v1"), "qwen2.5:7b");
    EXPECT_TRUE(client.canAsk());
    EXPECT_EQ(client.respond(request(tools), {}), "Safari uses the most CPU.");
    // Three of the five calls reach a handler. The cut-off arguments and the unknown tool are
    // answered by the client itself.
    EXPECT_EQ(tools.calls, (std::vector<json>{{{"metric", "cpu"}, {"limit", 3}}, json::object(),
                                              {{"metric", "cpu"}, {"limit", "three"}}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/v1/chat/completions");
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
    }
    const json first = json::parse(requests[0].body);
    EXPECT_EQ(first["model"], "qwen2.5:7b");
    EXPECT_EQ(first["stream"], false);
    EXPECT_EQ(first["messages"], json::parse(R"([{"role":"system","content":"Be brief."},
                                                {"role":"user","content":"Why is my Mac slow?"}])"));
    ASSERT_EQ(first["tools"].size(), 2u);
    EXPECT_EQ(first["tools"][0], json::parse(R"({"type":"function","function":{"name":"systemStatus",
        "description":"Current readings.","parameters":{"type":"object","properties":{}}}})"));
    EXPECT_EQ(first["tools"][1]["function"]["name"], "topApps");
    EXPECT_EQ(first["tools"][1]["function"]["parameters"]["required"], json::parse(R"(["metric","limit"])"));

    // Each round sends the whole conversation: the assistant's turn as received, then one "tool"
    // message per call, errors included, answered to the model rather than ending the question.
    const json third = json::parse(requests[2].body)["messages"];
    // Nine messages: system and user, the first assistant turn with two results, and the second
    // turn with three. Results keep the order of their calls, and tool_call_id ties each one to
    // its call.
    ASSERT_EQ(third.size(), 9u);
    EXPECT_EQ(third[2], json::parse(R"({"role":"assistant","content":null,"tool_calls":[
        {"id":"call_1","type":"function","function":{"name":"topApps","arguments":"{\"metric\":\"cpu\",\"limit\":3}"}},
        {"id":"call_2","type":"function","function":{"name":"systemStatus","arguments":"{}"}}]})"));
    EXPECT_EQ(third[3], json::parse(R"({"role":"tool","tool_call_id":"call_1","content":"top cpu 3"})"));
    EXPECT_EQ(third[4], json::parse(R"({"role":"tool","tool_call_id":"call_2","content":"CPU 12 %"})"));
    EXPECT_EQ(third[5]["tool_calls"].size(), 3u);
    EXPECT_EQ(third[6], json::parse(R"({"role":"tool","tool_call_id":"call_3","content":"Error: limit is not a whole number"})"));
    EXPECT_EQ(third[7], json::parse(R"({"role":"tool","tool_call_id":"call_4","content":"Error: the arguments are not a JSON object."})"));
    EXPECT_EQ(third[8], json::parse(R"({"role":"tool","tool_call_id":"call_5","content":"Error: there is no tool named \"reboot\"."})"));
}

TEST(LoopbackModelClient, StopsAfterEightToolRounds) {
    // The single reply repeats, so this model asks for a tool each time. json::array is spelled
    // out because braces around one json value may copy that value instead of making an array of
    // one.
    LoopbackHttpServer server(scripted({ok(toolCallsReply(json::array({toolCall("c", "systemStatus", "{}")})))}));
    Tools tools;
    LoopbackModelClient client(addressOf(server.url()), "m");
    EXPECT_EQ(failureOf(client, request(tools)), "The model asked for tools more than 8 times without answering.");
    EXPECT_EQ(server.requests().size(), 9u);  // eight rounds served, the ninth request for tools refused
    // The calls of the ninth reply aren't run: the limit is checked before the tools.
    EXPECT_EQ(tools.calls.size(), 8u);
}

TEST(LoopbackModelClient, FailuresOfTheServer) {
    struct Case { Reply reply; std::string error; };
    // The server's own message is quoted when the body has one, with the escape character replaced
    // by U+FFFD so that no control sequence gets into the text. An HTML body adds nothing to the
    // status. Blank text and null content both count as an empty answer.
    const Case cases[] = {
        {{500, R"({"error":{"code":500,"message":"failed to load model\u001b[2J","type":"server_error"}})"},
         "The model server answered with HTTP 500: failed to load model\xEF\xBF\xBD[2J"},
        {{404, "<html>not here</html>", {"Content-Type: text/html"}}, "The model server answered with HTTP 404."},
        {{302, "", {"Location: /elsewhere"}}, "The model server answered with a redirect (HTTP 302), which is not followed."},
        {ok("<html>"), "The model server's answer could not be read: the reply is not JSON."},
        {ok(answerReply("  \n")), "The model gave an empty answer."},
        {ok(R"({"choices":[{"message":{"content":null}}]})"), "The model gave an empty answer."},
        {ok(answerReply(std::string(5000, 'a'))), "The model server's answer is too large."},
    };
    for (const auto& c : cases) {
        // A new server for each case, so the request count below belongs to that case alone.
        LoopbackHttpServer server(scripted({c.reply}));
        LoopbackModelClient::Options options;
        // Low enough for the 5000-character answer to exceed it, while the other replies stay well
        // below.
        options.http.bodyCap = 4096;
        LoopbackModelClient client(addressOf(server.url()), "m", options);
        Tools tools;
        EXPECT_EQ(failureOf(client, request(tools)), c.error);
        EXPECT_EQ(server.requests().size(), 1u) << c.error;  // a redirect is not followed
    }
}

TEST(LoopbackModelClient, ASilentServerTimesOutAndAStopEndsTheWait) {
    // Accepts the request and holds back the reply, so the client can be ended only by its own
    // time-out or by a stop.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        Reply silent;
        silent.hold = true;
        return silent;
    });
    Tools tools;
    LoopbackModelClient::Options options;
    options.questionTimeout = std::chrono::milliseconds(300);
    LoopbackModelClient quick(addressOf(server.url()), "m", options);
    EXPECT_EQ(failureOf(quick, request(tools)), "The model did not answer within 0.3 s.");

    // With the default 60 s time-out, a stop while the server is silent ends the question at once.
    LoopbackModelClient client(addressOf(server.url()), "m");
    std::stop_source stop;
    // The quick client made the first request, so a count of two means that this client's request
    // has arrived. The stop then hits a wait in progress, not a question that hasn't started.
    std::thread stopper([&] {
        while (server.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(client, request(tools), stop.get_token()), "The question was cancelled.");
    stopper.join();
    // The bound is generous for slow machines, yet well under the default time-out, so passing it
    // means that the stop ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The token is already stopped when this question begins.
    EXPECT_EQ(failureOf(client, request(tools), stop.get_token()), "The question was cancelled.");
    EXPECT_EQ(server.requests().size(), 2u);  // nothing sent once stopped
}

TEST(LoopbackModelClient, Availability) {
    // A proxy from the environment is never used for the loopback server.
    ScopedEnvironmentVariable proxy("http_proxy", "http://127.0.0.1:9");
    // A no_proxy value from the surrounding environment could exempt loopback addresses and hide a
    // client that does obey http_proxy.
    ScopedEnvironmentVariable noProxy("no_proxy", nullptr);
    std::string configured = "llama3.2";
    struct Case { Reply reply; std::string expected; };
    // A configured name without a tag matches the ":latest" entry, so "llama3.2" finds
    // "llama3.2:latest". A list without the model and a 503 both mean "not ready"; a 404, a
    // redirect or a body that isn't JSON means "unavailable". An empty expected text stands for
    // available.
    const Case cases[] = {
        {ok(R"({"object":"list","data":[{"id":"qwen2.5:7b"},{"id":"llama3.2:latest"}]})"), ""},
        {ok(R"({"object":"list","data":[{"id":"qwen2.5:7b"}]})"), kNotReady},
        {{503, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})"}, kNotReady},
        {{404, "not found"}, kUnavailable},
        {{302, "", {"Location: /v1/models"}}, kUnavailable},
        {ok("<html>"), kUnavailable},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server(scripted({c.reply}));
        // The address has a path with a trailing slash; the target below shows them joined with a
        // single slash.
        LoopbackModelClient client(addressOf(server.url() + "/base/"), configured);
        EXPECT_EQ(client.availability(), AssistantAvailability::makeUnavailable(kUnavailable));  // until the first refresh
        client.refreshAvailability();
        EXPECT_EQ(client.availability().text, c.expected);
        EXPECT_EQ(client.availability().isAvailable(), c.expected.empty());
        // Just one request: neither the constructor nor availability() contacts the server, and
        // the redirect isn't followed.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].target, "/base/v1/models");
    }

    // Nobody listening.
    int closedPort = 0;
    { LoopbackHttpServer gone(scripted({ok("")})); closedPort = gone.port(); }
    // The server above was started to obtain a port number and is destroyed at the end of its
    // block, so nothing accepts connections there now.
    LoopbackModelClient client(addressOf("http://127.0.0.1:" + std::to_string(closedPort)), configured);
    client.refreshAvailability();
    EXPECT_EQ(client.availability(), AssistantAvailability::makeUnavailable(kUnavailable));
    Tools tools;
    // Compares the beginning alone and leaves open which connection error follows the colon.
    EXPECT_EQ(failureOf(client, request(tools)).rfind("The model server could not be reached: ", 0), 0u);
}

TEST(LoopbackModelClient, ConnectsOnlyToTheCheckedAddresses) {
    LoopbackHttpServer server(scripted({ok(R"({"data":[{"id":"m"}]})")}));
    const std::string port = std::to_string(server.port());
    const std::map<std::string, std::vector<std::string>> names = {
        {"model.test", {"127.0.0.1"}},         // .test never resolves: only the pinned address can answer
        {"localhost", {"::1", "127.0.0.1"}},   // the server listens on the second only
        {"example.com", {"93.184.216.34"}},
    };
    LoopbackModelClient::Options options;
    // Stands in for name resolution, so the test needs no DNS. It refers to names, which has to
    // outlive the clients made with these options. An unknown host gives an error text and an
    // empty list.
    options.http.resolver = [&](const std::string& host, std::string& error) {
        const auto found = names.find(host);
        if (found == names.end()) error = "not found";
        return found == names.end() ? std::vector<std::string>() : found->second;
    };
    for (const char* host : {"model.test", "localhost"}) {
        // For localhost the first address refuses the connection, so the client has to go on to
        // the second.
        LoopbackModelClient client(addressOf("http://" + std::string(host) + ":" + port), "m", options);
        client.refreshAvailability();
        EXPECT_TRUE(client.availability().isAvailable()) << host;
        // The Host header carries the configured name and not the address connected to. The
        // parentheses matter: host + ":" would try to add two char pointers.
        EXPECT_EQ(server.requests().back().headers.at("host"), host + (":" + port));
    }
    // Taken after the two working clients, so that any request from the outside address would show
    // as a difference.
    const auto before = server.requests().size();

    LogCapture log;
    // The URL parses, since a name can't be judged before it is resolved. The refusal comes when
    // the resolver returns an address off loopback.
    LoopbackModelClient outside(addressOf("http://example.com:" + port), "m", options);
    for (int i = 0; i < 2; ++i) outside.refreshAvailability();
    EXPECT_EQ(outside.availability(), AssistantAvailability::makeUnavailable(kUnavailable));
    Tools tools;
    EXPECT_EQ(failureOf(outside, request(tools)),
              "The model server's address can't be used: the host name resolves to an address off this machine's "
              "loopback interface.");
    EXPECT_EQ(server.requests().size(), before);
    // Two refreshes and one question are refused, yet the log gets a single entry, so repeated
    // refreshes don't fill it.
    EXPECT_EQ(log.errors("app").size(), 1u);
}

TEST(ModelBackendFactory, ChoosesTheLoopbackClientOnlyWhenBothSettingsAreGood) {
    // loopback says whether the real client is chosen, logged whether an error is written. The two
    // are separate because settings that are merely absent are refused without a log entry.
    struct Case { std::optional<std::string> url, model; bool loopback; bool logged; };
    // A missing or blank value counts as not configured and stays silent. A value that is present
    // but unusable logs one error: an IP address off loopback, a scheme other than http, a user
    // name and password in the URL, or a line break in the model name.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {"http://127.0.0.1:8080", std::nullopt, false, false},
        {std::nullopt, "llama3.2", false, false},
        {"  ", "llama3.2", false, false},
        {"http://127.0.0.1:8080", " ", false, false},
        {"http://127.0.0.1:8080", "llama3.2", true, false},
        {"http://localhost:11434/v1", "llama3.2:latest", true, false},
        {"http://example.com", "llama3.2", true, false},  // a name: checked when it is resolved
        {"http://10.0.0.1:8080", "llama3.2", false, true},
        {"https://127.0.0.1:8080", "llama3.2", false, true},
        {"ftp://127.0.0.1/", "llama3.2", false, true},
        {"http://me:pw@127.0.0.1:8080", "llama3.2", false, true},
        {"http://127.0.0.1:8080", "llama\n3.2", false, true},
    };
    for (const auto& c : cases) {
        InMemorySettingsStore settings;
        // The key is written only if the case has a value, which keeps "not set" apart from "set
        // to blanks".
        if (c.url) settings.setValue(AssistantSettingsKeys::assistantServerURL, *c.url);
        if (c.model) settings.setValue(AssistantSettingsKeys::assistantModelName, *c.model);
        // Must exist before the factory runs, because the count below is about what choosing the
        // backend logs.
        LogCapture log;
        const auto backend = makeModelBackend(settings);
        const std::string name = c.url.value_or("-") + " " + c.model.value_or("-");
        EXPECT_EQ(dynamic_cast<LoopbackModelClient*>(backend.get()) != nullptr, c.loopback) << name;
        EXPECT_EQ(backend->canAsk(), c.loopback) << name;
        EXPECT_EQ(log.errors("app").size(), c.logged ? 1u : 0u) << name;
        if (!c.loopback) {
            // A refresh doesn't change the refusal, and the text is the same for missing and for
            // unusable settings; the difference is in the log.
            backend->refreshAvailability();
            EXPECT_EQ(backend->availability(), AssistantAvailability::makeUnavailable(kNotConfigured)) << name;
            Tools tools;
            EXPECT_EQ(failureOf(*backend, request(tools)), kNotConfigured) << name;
        }
    }
}

TEST(ModelBackendFactory, ReadsTheKeysAsWrittenByHandInTheSettingsFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Vexlor.conf").toStdString();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store below opens it.
    std::ofstream(path) << "[General]\nassistantServerURL=http://127.0.0.1:8080\nassistantModelName=qwen2.5:7b\n";
    // QSettings gives keys of the [General] section without a group prefix, so the plain key names
    // written above are found.
    QSettingsStore settings(path);
    EXPECT_NE(dynamic_cast<LoopbackModelClient*>(makeModelBackend(settings).get()), nullptr);
}
