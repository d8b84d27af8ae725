// The assistant's six tools served to a model server on loopback, as a real question runs.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "ContextFixture.h"
#include "Heltor/Services/Assistant/DiagnosisAssistant.h"
#include "Heltor/Services/Assistant/LoopbackModelClient.h"
#include "ToolCalls.h"
#include "support/LoopbackHttpServer.h"

namespace heltor {
namespace {

using nlohmann::json;
using testing::LoopbackHttpServer;
using testing::toolCall;

// Wraps the calls in the reply shape of a chat completion, choices[0].message. The content is null
// because a turn that asks for tools carries no answer text yet.
std::string toolCalls(const json& calls) {
    return json{{"choices", {{{"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}}}}}}}.dump();
}

class AssistantEndToEnd : public testing::PinnedLocaleTest {};

TEST_F(AssistantEndToEnd, ToolsAnswerTheModelAndTheAnswerNamesThem) {
    // Three rounds: two that ask for tools, then the answer. A limit of 0 and hours given as the
    // text "2" are deliberate: the first is still answered, the second comes back as an error.
    auto replies = std::make_shared<std::deque<std::string>>(std::deque<std::string>{
        toolCalls({toolCall("a", "topApps", R"({"metric":"CPU","limit":0})"),
                   toolCall("b", "history", R"({"hours":"2"})")}),
        toolCalls({toolCall("c", "appTrend", R"({"appName":"chrome"})"),
                   toolCall("d", "topApps", R"({"metric":"CPU","limit":5})")}),
        json{{"choices", {{{"message", {{"role", "assistant"}, {"content", "Chrome uses half a core."}}}}}}}.dump(),
    });
    // The last reply stays in the queue, so front() stays valid if the client asks once more than
    // scripted; the request count below would then show it.
    LoopbackHttpServer server([replies](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply reply{200, replies->front()};
        if (replies->size() > 1) replies->pop_front();
        return reply;
    });
    LoopbackModelClient client(*parseModelServerURL(server.url()).address, "local");

    testing::ContextParts parts;
    // Chrome leads on CPU (50 against 10) and Firefox on memory, so a list ranked by the wrong
    // resource would start with the other app.
    parts.apps = {testing::app("com.google.Chrome", "Google Chrome", 50, 1ULL << 30),
                  testing::app("org.mozilla.firefox", "Firefox", 10, 2ULL << 30)};
    const AssistantAnswer answer = DiagnosisAssistant::ask("What is busy?", parts.make(), client);

    EXPECT_EQ(answer.text, "Chrome uses half a core.");
    // The malformed "history" call is answered as an error and logs nothing; a repeated label
    // is logged once.
    EXPECT_EQ(answer.toolsUsed, (std::vector<std::string>{"Top apps by CPU", "Trend for chrome"}));

    const auto requests = server.requests();
    // Asserted rather than expected, because the lines below index into the requests.
    ASSERT_EQ(requests.size(), 3u);
    const json first = json::parse(requests[0].body);
    EXPECT_EQ(first["messages"][0]["content"], DiagnosisAssistant::instructions());
    ASSERT_EQ(first["tools"].size(), 6u);
    EXPECT_EQ(first["tools"][1]["function"]["parameters"]["properties"]["limit"],
              json::parse(R"({"type":"integer","description":"How many apps to list, 1 to 15"})"));
    const json messages = json::parse(requests[1].body)["messages"];
    // Five messages: system, user, the assistant's turn and one tool message for each of its two
    // calls. Index 3 answers call "a", index 4 call "b".
    ASSERT_EQ(messages.size(), 5u);
    // With the limit of 0 exactly one app is listed, the lowest count the schema names.
    EXPECT_EQ(messages[3]["content"],
              "Google Chrome: CPU 50.0% of one core, memory 1 GB, energy n/a, disk 0 B/s, 1 processes");
    EXPECT_EQ(messages[4]["tool_call_id"], "b");
    EXPECT_TRUE(messages[4]["content"].get<std::string>().starts_with("Error: ")) << messages[4];
}

}  // namespace
}  // namespace heltor
