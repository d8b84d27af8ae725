/*
 * Builds the tools offered to the model, each with a name, a description, a JSON schema for its
 * arguments and a callback. The argument helpers form a chain that checks for an object, then for
 * the property, then for its type, and throws ToolArgumentError at the first failure. A callback
 * decodes before it records, so a rejected call leaves no label in the log. All callbacks share
 * one context, which they only read, and one log, which they write to.
 */
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Services/Assistant/DiagnosisAssistant.h"
#include "Shared/Numeric.h"

// The six read-only tools the model may call. Each decodes its arguments (a missing or mistyped
// property is the model's error, answered to it as such), records its label as the model sent
// the arguments, then renders its text; the renderers do all clamping.

namespace heltor {

namespace {

using nlohmann::json;

// Tools without arguments pass an empty object and an empty array, so both keys are present with
// the right JSON type instead of null.
json schema(json properties, json required) {
    return json{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

json property(const char* type, const char* description) {
    return json{{"type", type}, {"description", platformText(description)}};
}

// Hands back the same reference so that the check can be chained; nothing is copied, and the
// result lives as long as the caller's arguments.
const json& requireObject(const json& arguments) {
    if (!arguments.is_object()) throw ToolArgumentError("The arguments must be a JSON object.");
    return arguments;
}

const json& requireProperty(const json& arguments, const char* name) {
    const auto it = requireObject(arguments).find(name);
    // Only absence is caught here. A property that is present but null passes and fails the type
    // check of the caller.
    if (it == arguments.end()) throw ToolArgumentError(fmt::format("Missing argument \"{}\".", name));
    return *it;
}

// Nothing is converted: the number 5 is refused, while an empty string is accepted.
std::string stringArgument(const json& arguments, const char* name) {
    const json& value = requireProperty(arguments, name);
    if (!value.is_string()) throw ToolArgumentError(fmt::format("The argument \"{}\" must be a string.", name));
    return value.get<std::string>();
}

// Whole numbers written as 5.0 count too; values beyond 64 bits saturate.
int64_t integerArgument(const json& arguments, const char* name) {
    const json& value = requireProperty(arguments, name);
    // Must come before the signed test, because is_number_integer() is true for unsigned values
    // too. Without the cap, 9223372036854775808 would turn negative; with it the result is
    // 9223372036854775807.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        constexpr auto kTop = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        return static_cast<int64_t>(v > kTop ? kTop : v);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // 5.0 gives 5, while 5.5, infinities and NaN fall through to the error.
        if (std::isfinite(v) && std::trunc(v) == v) return truncateOrZero<int64_t>(v);
    }
    // Booleans and quoted numbers such as "5" end here as well.
    throw ToolArgumentError(fmt::format("The argument \"{}\" must be an integer.", name));
}

using Render = std::function<std::string(const TelemetryContext&, const json& arguments, ToolCallLog&)>;

// The callback holds its own shares of the context and the log, so a tool stays usable after the
// caller has dropped its pointers.
ModelTool makeTool(const char* name, const char* description, json parameters,
                   std::shared_ptr<const TelemetryContext> context, std::shared_ptr<ToolCallLog> log, Render render) {
    return ModelTool{name, platformText(description), std::move(parameters),
                     [context = std::move(context), log = std::move(log), render = std::move(render)](
                         const json& arguments) { return render(*context, arguments, *log); }};
}

}  // namespace

std::vector<ModelTool> DiagnosisAssistant::tools(std::shared_ptr<const TelemetryContext> context,
                                                 std::shared_ptr<ToolCallLog> log) {
    // Copied into each of the three tools that take no arguments.
    const json noArguments = schema(json::object(), json::array());
    std::vector<ModelTool> out;
    out.push_back(makeTool("systemStatus",
                           "Current CPU, memory, disk, network, GPU, thermal and battery readings for this Mac.",
                           noArguments, context, log, [](const TelemetryContext& c, const json&, ToolCallLog& l) {
                               l.record("System status");
                               return c.statusText();
                           }));
    out.push_back(makeTool(
        "topApps", "Running apps ranked by a resource, with all their processes counted together.",
        schema(json::object({{"metric", property("string", "Which resource to rank by: cpu, memory, energy or disk")},
                             {"limit", property("integer", "How many apps to list, 1 to 15")}}),
               json::array({"metric", "limit"})),
        context, log, [](const TelemetryContext& c, const json& arguments, ToolCallLog& l) {
            const std::string metric = stringArgument(arguments, "metric");
            const int64_t limit = integerArgument(arguments, "limit");
            // Both arguments are decoded by now, so a bad limit records nothing. The limit is not
            // part of the label: asking for "cpu" with 5 and then with 10 leaves the single entry
            // "Top apps by cpu". The metric is not checked against the four names here.
            l.record("Top apps by " + metric);
            return c.topAppsText(metric, limit);
        }));
    out.push_back(makeTool(
        "appTrend", "How one app's memory and CPU changed over the last two hours.",
        schema(json::object({{"appName", property("string", "The app name, for example Safari or Google Chrome")}}),
               json::array({"appName"})),
        context, log, [](const TelemetryContext& c, const json& arguments, ToolCallLog& l) {
            const std::string name = stringArgument(arguments, "appName");
            l.record("Trend for " + name);
            return c.appTrendText(name);
        }));
    out.push_back(makeTool(
        "insights",
        "Things Vexlor noticed in the last 24 hours, such as sustained CPU use or memory growth, with their evidence.",
        noArguments, context, log, [](const TelemetryContext& c, const json&, ToolCallLog& l) {
            l.record("Insights");
            return c.insightsText();
        }));
    out.push_back(makeTool(
        "history", "Averages and peaks of CPU and memory from Vexlor's stored minute readings.",
        schema(json::object({{"hours", property("integer", "How many hours back to summarize, 1 to 720")}}),
               json::array({"hours"})), context,
        log, [](const TelemetryContext& c, const json& arguments, ToolCallLog& l) {
            const int64_t hours = integerArgument(arguments, "hours");
            // The label shows the number as the model sent it, so a request for 1000 reads
            // "History, last 1000 h" even though the description offers 1 to 720.
            l.record(fmt::format("History, last {} h", hours));
            return c.historyText(hours);
        }));
    // The only call that moves the two pointers, so it has to stay last: a tool added after it
    // would receive null ones.
    out.push_back(makeTool("developerServers",
                           "Development projects with running processes and the TCP ports they listen on.",
                           noArguments, std::move(context), std::move(log),
                           [](const TelemetryContext& c, const json&, ToolCallLog& l) {
                               l.record("Developer projects and ports");
                               return c.developerText();
                           }));
    return out;
}

}  // namespace heltor
