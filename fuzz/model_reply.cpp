// One answer body of a model server as the assistant's client decodes it: as a chat reply, its
// tool calls' arguments, as a model list and as an error body. Nothing throws; every text that
// comes out is valid UTF-8 within its limit, and a reply is exactly one of its three kinds.
#include "FuzzSupport.h"
#include "Heltor/Services/Assistant/ModelReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace heltor;
    const std::string_view body = fuzz::asText(data, size);

    const ModelReply reply = decodeModelReply(body);
    switch (reply.kind) {
        case ModelReply::Kind::answer:
            FUZZ_CHECK(reply.toolCalls.empty() && reply.error.empty());
            break;
        case ModelReply::Kind::toolCalls:
            FUZZ_CHECK(!reply.toolCalls.empty() && reply.toolCalls.size() <= ModelReplyLimits::maxToolCalls);
            FUZZ_CHECK(reply.error.empty());
            break;
        case ModelReply::Kind::malformed:
            FUZZ_CHECK(reply.toolCalls.empty() && !reply.content && !reply.error.empty());
            break;
    }
    if (reply.content) {
        FUZZ_CHECK(fuzz::isValidUTF8(*reply.content));
        FUZZ_CHECK(reply.content->size() <= ModelReplyLimits::maxContentBytes);
    }
    for (const ModelToolCall& call : reply.toolCalls) {
        FUZZ_CHECK(!call.id.empty() && call.id.size() <= ModelReplyLimits::maxIdBytes && fuzz::isValidUTF8(call.id));
        FUZZ_CHECK(!call.name.empty() && call.name.size() <= ModelReplyLimits::maxNameBytes && fuzz::isValidUTF8(call.name));
        FUZZ_CHECK(call.argumentsText.size() <= ModelReplyLimits::maxArgumentsBytes);
        if (const auto arguments = decodeToolArguments(call.argumentsText)) FUZZ_CHECK(arguments->is_object());
    }
    if (const auto arguments = decodeToolArguments(body)) FUZZ_CHECK(arguments->is_object());

    if (const auto ids = decodeModelList(body)) {
        for (const auto& id : *ids) FUZZ_CHECK(fuzz::isValidUTF8(id));
    }
    if (const auto message = decodeServerError(body)) {
        FUZZ_CHECK(!message->empty() && message->size() <= ModelReplyLimits::maxServerErrorBytes);
        FUZZ_CHECK(fuzz::isValidUTF8(*message) && heltor::sanitizeForDisplay(*message) == *message);
    }
    return 0;
}
