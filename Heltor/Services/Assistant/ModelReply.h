#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heltor {

// One tool call the model asked for. `argumentsText` is the JSON text the server sent, not yet
// decoded: a model may well write arguments that aren't JSON, and that is answered to the model,
// not treated as a broken reply.
struct ModelToolCall {
    std::string id;
    std::string name;
    std::string argumentsText;
    bool operator==(const ModelToolCall&) const = default;
};

// One reply of a chat-completions server, decoded from its bytes. Everything in it came from
// outside: valid UTF-8 and within the limits below.
struct ModelReply {
    enum class Kind { answer, toolCalls, malformed };
    Kind kind = Kind::malformed;
    // The message's text: the answer, or what came along with tool calls; absent when the server
    // sent null or nothing.
    std::optional<std::string> content;
    std::vector<ModelToolCall> toolCalls;  // non-empty exactly for toolCalls
    std::string error;                     // why a reply is malformed, for the user and the log
};

namespace ModelReplyLimits {
inline constexpr std::size_t maxToolCalls = 32;          // in one reply
inline constexpr std::size_t maxContentBytes = 64 * 1024;  // longer text is cut
inline constexpr std::size_t maxArgumentsBytes = 64 * 1024;
inline constexpr std::size_t maxIdBytes = 256;
inline constexpr std::size_t maxNameBytes = 256;
inline constexpr std::size_t maxServerErrorBytes = 200;
}  // namespace ModelReplyLimits

// The body of a POST /v1/chat/completions answer: choices[0].message, either with tool_calls
// (each with an id, the type "function" and function.name and function.arguments) or with the
// answer in content. Strict JSON; never throws.
ModelReply decodeModelReply(std::string_view body);

// A tool call's arguments: the JSON object its text holds (an empty text is no arguments).
// Absent when the text isn't one JSON object.
std::optional<nlohmann::json> decodeToolArguments(std::string_view text);

// The ids in data[] of a GET /v1/models answer; absent when the body isn't that form.
std::optional<std::vector<std::string>> decodeModelList(std::string_view body);

// Whether `listed` (an id from the model list) names the configured model: the same text, or the
// same up to the ":latest" tag that some servers add to an untagged name.
bool modelNamesMatch(std::string_view configured, std::string_view listed);

// The message of an error body ({"error":{"message":...}} or {"error":"..."}) as one line of
// display-safe text of at most maxServerErrorBytes; absent when the body carries none.
std::optional<std::string> decodeServerError(std::string_view body);

}  // namespace heltor
