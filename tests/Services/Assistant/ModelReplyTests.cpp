#include <gtest/gtest.h>

#include "Heltor/Services/Assistant/ModelReply.h"
#include "Shared/TextSanitizer.h"

using namespace heltor;
using Kind = ModelReply::Kind;

TEST(ModelReply, DecodesAnAnswerAndToolCallsInTheirWireForm) {
    auto r = decodeModelReply(R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant",
        "content":"CPU is at 12 %."},"finish_reason":"stop"}]})");
    EXPECT_EQ(r.kind, Kind::answer);
    EXPECT_EQ(r.content, "CPU is at 12 %.");

    r = decodeModelReply(R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[
        {"id":"call_1","type":"function","function":{"name":"topApps","arguments":"{\"metric\":\"cpu\",\"limit\":3}"}},
        {"id":"call_2","type":"function","function":{"name":"systemStatus","arguments":"{}"}}]},
        "finish_reason":"tool_calls"}]})");
    ASSERT_EQ(r.kind, Kind::toolCalls);
    EXPECT_EQ(r.content, std::nullopt);
    EXPECT_EQ(r.toolCalls, (std::vector<ModelToolCall>{{"call_1", "topApps", R"({"metric":"cpu","limit":3})"},
                                                       {"call_2", "systemStatus", "{}"}}));

    // Forms some servers send: no id, no type, the arguments as an object or left out, text
    // alongside the calls; an empty call list is an answer.
    r = decodeModelReply(R"({"choices":[{"message":{"content":"Let me look.","tool_calls":[
        {"function":{"name":"history","arguments":{"hours":2}}},{"function":{"name":"insights"}}]}}]})");
    ASSERT_EQ(r.kind, Kind::toolCalls);
    EXPECT_EQ(r.content, "Let me look.");
    EXPECT_EQ(r.toolCalls, (std::vector<ModelToolCall>{{"call_0", "history", R"({"hours":2})"}, {"call_1", "insights", ""}}));
    r = decodeModelReply(R"({"choices":[{"message":{"content":"Done.","tool_calls":[]}}]})");
    EXPECT_EQ(r.kind, Kind::answer);
    EXPECT_EQ(r.content, "Done.");
    r = decodeModelReply(R"({"choices":[{"message":{"role":"assistant"}}]})");
    EXPECT_EQ(r.kind, Kind::answer);
    EXPECT_EQ(r.content, std::nullopt);
}

TEST(ModelReply, RefusesWhatIsNotAReply) {
    std::string many = R"({"choices":[{"message":{"tool_calls":[)";
    for (int i = 0; i < 33; ++i) many += std::string(i ? "," : "") + R"({"id":"c","function":{"name":"insights"}})";
    many += "]}}]}";
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"choices":[]})",
        R"({"choices":[{}]})",
        R"({"choices":[{"message":"hi"}]})",
        R"({"choices":[{"message":{"content":5}}]})",
        R"({"choices":[{"message":{"content":"a"}}]} trailing)",
        R"({"choices":[{"message":{"content":"a"}}]} /* comment */)",
        "{\"choices\":[{\"message\":{\"content\":\"\xFF\"}}]}",
        R"({"choices":[{"message":{"tool_calls":"topApps"}}]})",
        R"({"choices":[{"message":{"tool_calls":[5]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"id":"c"}]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"function":{"arguments":"{}"}}]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"function":{"name":""}}]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"id":7,"function":{"name":"x"}}]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"type":"code","function":{"name":"x"}}]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"x","arguments":[1]}}]}}]})",
        R"({"choices":[{"message":{"tool_calls":[{"function":{"name":")" + std::string(300, 'n') + R"("}}]}}]})",
        many,
    };
    for (const auto& body : cases) {
        const auto r = decodeModelReply(body);
        EXPECT_EQ(r.kind, Kind::malformed) << body;
        EXPECT_FALSE(r.error.empty()) << body;
        EXPECT_TRUE(r.toolCalls.empty()) << body;
    }
    // An error object in a 200 answer carries its message.
    const auto r = decodeModelReply(R"({"error":{"message":"model \"x\" not found","type":"invalid_request_error"}})");
    EXPECT_EQ(r.kind, Kind::malformed);
    EXPECT_EQ(r.error, "the server reported an error: model \"x\" not found");
}

TEST(ModelReply, CutsALongAnswerAtACharacter) {
    const std::string text(ModelReplyLimits::maxContentBytes - 1, 'a');
    const auto r = decodeModelReply(R"({"choices":[{"message":{"content":")" + text + "\xC3\xA9\xC3\xA9\"}}]}");
    ASSERT_EQ(r.kind, Kind::answer);
    EXPECT_EQ(*r.content, text);
}

TEST(ModelReply, ToolArgumentsAreOneJSONObject) {
    EXPECT_EQ(decodeToolArguments(""), nlohmann::json::object());
    EXPECT_EQ(decodeToolArguments(" \n"), nlohmann::json::object());
    EXPECT_EQ(decodeToolArguments("{}"), nlohmann::json::object());
    EXPECT_EQ(decodeToolArguments(R"({"metric":"cpu","limit":3})"), (nlohmann::json{{"metric", "cpu"}, {"limit", 3}}));
    for (const char* bad : {"[1]", "3", "\"cpu\"", "null", "{", "{'metric':'cpu'}", R"({"a":1} {"b":2})", "{\"a\":\"\xFF\"}"}) {
        EXPECT_EQ(decodeToolArguments(bad), std::nullopt) << bad;
    }
}

TEST(ModelReply, ModelListsAndErrorBodies) {
    EXPECT_EQ(decodeModelList(R"({"object":"list","data":[{"id":"qwen2.5:7b"},{"id":3},{"id":"llama3.2:latest"}]})"),
              (std::vector<std::string>{"qwen2.5:7b", "llama3.2:latest"}));
    EXPECT_EQ(decodeModelList(R"({"data":[]})"), std::vector<std::string>());
    for (const char* bad : {"", "<html>", "[]", R"({"models":[]})", R"({"data":{"id":"x"}})"}) {
        EXPECT_EQ(decodeModelList(bad), std::nullopt) << bad;
    }

    struct Match { const char* configured; const char* listed; bool match; };
    for (const Match& m : {Match{"llama3.2", "llama3.2", true}, Match{"llama3.2", "llama3.2:latest", true},
                           Match{"llama3.2:latest", "llama3.2", true}, Match{"llama3.2", "llama3.2:1b", false},
                           Match{"llama3", "llama3.2", false}, Match{"Llama3.2", "llama3.2", false},
                           Match{"", ":latest", false}}) {
        EXPECT_EQ(modelNamesMatch(m.configured, m.listed), m.match) << m.configured << " / " << m.listed;
    }

    EXPECT_EQ(decodeServerError(R"({"error":{"code":500,"message":"  out of memory ","type":"server_error"}})"),
              "out of memory");
    EXPECT_EQ(decodeServerError(R"({"error":"model is loading"})"), "model is loading");
    EXPECT_EQ(decodeServerError("{\"error\":{\"message\":\"line\\none\\u001b[2J\"}}"),
              "line\xEF\xBF\xBDone\xEF\xBF\xBD[2J");
    const auto longMessage = decodeServerError(R"({"error":")" + std::string(500, 'x') + "\"}");
    ASSERT_TRUE(longMessage.has_value());
    EXPECT_EQ(longMessage->size(), ModelReplyLimits::maxServerErrorBytes);
    for (const char* none : {"", "Internal Server Error", R"({"error":{}})", R"({"error":{"message":""}})", R"({"detail":"x"})"}) {
        EXPECT_EQ(decodeServerError(none), std::nullopt) << none;
    }
}
