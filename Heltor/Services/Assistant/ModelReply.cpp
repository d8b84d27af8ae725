/*
 * Decodes the bodies a model server sends: chat replies, tool arguments, the model list and error
 * messages. The decoders share one strict parser and the null-tolerant lookup member(), so bad
 * input comes out as a malformed reply or an absent value. decodeModelReply() falls back on
 * decodeServerError() when a body has no usable choices. It leaves tool arguments as text;
 * decodeToolArguments() parses them later, so a model's faulty JSON doesn't spoil the reply.
 */
#include "Heltor/Services/Assistant/ModelReply.h"

#include "Shared/TextParsing.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

using nlohmann::json;

// Strict JSON (no comments, valid UTF-8 only); a discarded value on any fault, never a throw.
json parseStrict(std::string_view text) { return json::parse(text.begin(), text.end(), nullptr, false, false); }

// Builds a fresh reply, so nothing decoded before the fault gets out with it.
ModelReply malformed(std::string why) {
    ModelReply reply;
    reply.kind = ModelReply::Kind::malformed;
    reply.error = std::move(why);
    return reply;
}

// Gives null for a missing key and for a value that is no object. A discarded parse result is no
// object either, so callers can look up a key without checking the parse first. The pointer points
// into `object` and is valid only as long as that lives.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string capped(const std::string& text, std::size_t maxBytes) {
    return std::string(truncateUTF8(toValidUTF8(text), maxBytes));
}

}  // namespace

ModelReply decodeModelReply(std::string_view body) {
    const json root = parseStrict(body);
    if (root.is_discarded()) return malformed("the reply is not JSON");
    if (!root.is_object()) return malformed("the reply is not a JSON object");
    const json* choices = member(root, "choices");
    // An "error" member matters only when there are no usable choices; next to a filled list it is
    // ignored.
    if (!choices || !choices->is_array() || choices->empty()) {
        if (member(root, "error")) {
            const auto message = decodeServerError(body);
            return malformed("the server reported an error" + (message ? ": " + *message : std::string()));
        }
        return malformed("the reply has no choices");
    }
    // Only the first choice is read.
    const json* message = member(choices->front(), "message");
    if (!message || !message->is_object()) return malformed("the reply has no message");

    ModelReply reply;
    // A missing content and a null one both leave `content` absent; an empty string is kept as
    // present but empty.
    if (const json* content = member(*message, "content"); content && !content->is_null()) {
        if (!content->is_string()) return malformed("the message's content is not text");
        reply.content = capped(content->get_ref<const std::string&>(), ModelReplyLimits::maxContentBytes);
    }

    const json* calls = member(*message, "tool_calls");
    // The presence of calls decides the kind, not the content. A reply with neither is therefore
    // an answer without content, which respond() rejects as empty.
    if (!calls || calls->is_null() || (calls->is_array() && calls->empty())) {
        reply.kind = ModelReply::Kind::answer;
        return reply;
    }
    if (!calls->is_array()) return malformed("tool_calls is not a list");
    if (calls->size() > ModelReplyLimits::maxToolCalls) return malformed("the reply asks for too many tool calls");
    // One faulty call makes the whole reply malformed, including the calls decoded before it, so
    // no tool runs for a reply that is only partly understood.
    for (std::size_t i = 0; i < calls->size(); ++i) {
        const json& call = (*calls)[i];
        if (!call.is_object()) return malformed("a tool call is not an object");
        ModelToolCall decoded;
        // A missing or null id is replaced by the call's position: the third call gets "call_2".
        // An id that is present but empty or not text is a fault.
        if (const json* id = member(call, "id"); id && !id->is_null()) {
            if (!id->is_string() || id->get_ref<const std::string&>().empty()) return malformed("a tool call's id is not text");
            decoded.id = id->get<std::string>();
        } else {
            // Some servers leave the id out; the answer still has to name its call.
            decoded.id = "call_" + std::to_string(i);
        }
        if (decoded.id.size() > ModelReplyLimits::maxIdBytes) return malformed("a tool call's id is too long");
        // A missing type passes as a function call; a value that isn't the text "function", a
        // number for instance, is refused.
        if (const json* type = member(call, "type"); type && !type->is_null() && *type != "function") {
            return malformed("a tool call is not a function call");
        }
        const json* function = member(call, "function");
        if (!function || !function->is_object()) return malformed("a tool call has no function");
        const json* name = member(*function, "name");
        if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) {
            return malformed("a tool call has no function name");
        }
        decoded.name = name->get<std::string>();
        if (decoded.name.size() > ModelReplyLimits::maxNameBytes) return malformed("a tool call's name is too long");
        const json* arguments = member(*function, "arguments");
        // Empty text stands for no arguments; decodeToolArguments() turns it into an empty object.
        if (!arguments || arguments->is_null()) {
            decoded.argumentsText.clear();
        } else if (arguments->is_string()) {
            decoded.argumentsText = arguments->get<std::string>();
        } else if (arguments->is_object()) {
            // A few servers send the object itself instead of its text.
            decoded.argumentsText = arguments->dump(-1, ' ', false, json::error_handler_t::replace);
        } else {
            return malformed("a tool call's arguments are not text");
        }
        // Checked after all forms have become text, so an object sent directly is held to the same
        // limit. Long arguments are refused and not cut, as cut JSON would no longer parse.
        if (decoded.argumentsText.size() > ModelReplyLimits::maxArgumentsBytes) {
            return malformed("a tool call's arguments are too long");
        }
        reply.toolCalls.push_back(std::move(decoded));
    }
    reply.kind = ModelReply::Kind::toolCalls;
    return reply;
}

std::optional<json> decodeToolArguments(std::string_view text) {
    if (trimASCIIWhitespace(text).empty()) return json::object();
    json arguments = parseStrict(text);
    if (arguments.is_discarded() || !arguments.is_object()) return std::nullopt;
    return arguments;
}

std::optional<std::vector<std::string>> decodeModelList(std::string_view body) {
    const json root = parseStrict(body);
    const json* data = member(root, "data");
    if (!data || !data->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    // Entries without a text id are skipped, so one odd entry doesn't spoil the list. If none is
    // left, the result is an empty list, which differs from an absent one.
    for (const json& model : *data) {
        const json* id = member(model, "id");
        if (id && id->is_string()) ids.push_back(id->get<std::string>());
    }
    return ids;
}

// Both names lose a final ":latest" before the comparison: "m" matches "m:latest", but not "m:7b".
// The check for an empty configured name is needed because a listed ":latest" would otherwise be
// cut to nothing and match it.
bool modelNamesMatch(std::string_view configured, std::string_view listed) {
    constexpr std::string_view latest = ":latest";
    const auto base = [&](std::string_view name) {
        return name.ends_with(latest) ? name.substr(0, name.size() - latest.size()) : name;
    };
    return !configured.empty() && base(configured) == base(listed);
}

std::optional<std::string> decodeServerError(std::string_view body) {
    const json root = parseStrict(body);
    const json* error = member(root, "error");
    if (!error) return std::nullopt;
    // If `error` is neither text nor an object, member() gives null and the result is absent.
    const json* message = error->is_string() ? error : member(*error, "message");
    if (!message || !message->is_string()) return std::nullopt;
    const std::string text(trimSpaces(sanitizeForDisplay(message->get_ref<const std::string&>())));
    if (text.empty()) return std::nullopt;
    return std::string(truncateUTF8(text, ModelReplyLimits::maxServerErrorBytes));
}

}  // namespace heltor
