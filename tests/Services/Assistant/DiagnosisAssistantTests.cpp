/*
 * Puts questions to DiagnosisAssistant through a scripted backend, which plays the tool calls and
 * reply a test sets and keeps the last request and the tool results for checking. The synchronous
 * tests cover what the model is offered, how tool arguments are checked, which labels end up in
 * the answer and which errors come out. The last three run the same path through
 * AssistantQuestion, which works on another thread and hands its result over on the main thread.
 * There the test has to pump the main thread, and a backend that blocks until it is released fixes
 * the order of events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ContextFixture.h"
#include "Heltor/Platform/MainThread.h"
#include "Heltor/Services/Assistant/AssistantQuestion.h"
#include "Heltor/Services/Assistant/DiagnosisAssistant.h"
#include "ScriptedModelBackend.h"
#include "support/MainThreadPump.h"

namespace heltor {
namespace {

using nlohmann::json;
using testing::ContextParts;
using testing::ScriptedModelBackend;
using Call = ScriptedModelBackend::Call;

class DiagnosisAssistantTest : public testing::PinnedLocaleTest {
protected:
    // The lambda runs for each test object, so a test that changes the parts doesn't affect the
    // next one.
    ContextParts parts = [] {
        ContextParts p;
        p.apps = {testing::app("com.google.Chrome", "Google Chrome", 50, 1ULL << 30)};
        return p;
    }();

    // Builds a new context from the parts on each call, while the backend belongs to the test. A
    // test can therefore ask twice with the same backend and change its calls in between.
    AssistantAnswer ask(ScriptedModelBackend& backend, const std::string& question = "Why is my Mac slow?") {
        return DiagnosisAssistant::ask(question, parts.make(), backend);
    }
};

// 64-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps modulo 2^64.
// Reading the text as unsigned char matters, as a signed char would sign-extend the bytes of
// non-ASCII characters and change the result. Empty text returns the starting constant.
uint64_t fnv1a(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

TEST_F(DiagnosisAssistantTest, OffersTheInstructionsTheQuestionAndSixTools) {
    ScriptedModelBackend backend;
    backend.reply = "Chrome uses the most CPU.";
    const AssistantAnswer answer = ask(backend, "  Why?  ");
    EXPECT_EQ(answer, (AssistantAnswer{"Chrome uses the most CPU.", {}}));  // no tool called
    ASSERT_TRUE(backend.lastRequest);
    const ModelRequest& request = *backend.lastRequest;
    // The spaces around the question reach the backend untrimmed.
    EXPECT_EQ(request.question, "  Why?  ");
    // The instructions as shown here: "…inside Vexlor, a computer activity monitor. …or to stop system processes. …"
    EXPECT_EQ(request.instructions.size(), 785u);
    // Length and hash together pin the whole text, so a deliberate change to the instructions has
    // to update both numbers. The two searches below name the phrases that matter if the hash
    // alone fails.
    EXPECT_EQ(fnv1a(request.instructions), 0x4b32653e3293c97aULL);
    EXPECT_NE(request.instructions.find("inside Vexlor, a computer activity monitor."), std::string::npos);
    EXPECT_NE(request.instructions.find("or to stop system processes."), std::string::npos);
    EXPECT_EQ(request.instructions, DiagnosisAssistant::instructions());

    // Tools without arguments still carry a full schema: properties is an empty object and
    // required an empty array, neither is null or left out.
    const json none = {{"type", "object"}, {"properties", json::object()}, {"required", json::array()}};
    const auto schema = [](json properties, json required) {
        return json{{"type", "object"}, {"properties", properties}, {"required", required}};
    };
    const auto property = [](const char* type, const char* description) {
        return json{{"type", type}, {"description", description}};
    };
    // Compared index by index below, so the order of the tools counts as well as their texts.
    const std::vector<std::tuple<std::string, std::string, json>> expected{
        {"systemStatus", "Current CPU, memory, disk, network, GPU, thermal and battery readings for this computer.", none},
        {"topApps", "Running apps ranked by a resource, with all their processes counted together.",
         schema({{"metric", property("string", "Which resource to rank by: cpu, memory, energy or disk")},
                 {"limit", property("integer", "How many apps to list, 1 to 15")}},
                json::array({"metric", "limit"}))},
        {"appTrend", "How one app's memory and CPU changed over the last two hours.",
         schema({{"appName", property("string", "The app name, for example Firefox or Google Chrome")}},
                json::array({"appName"}))},
        {"insights",
         "Things Vexlor noticed in the last 24 hours, such as sustained CPU use or memory growth, with their evidence.",
         none},
        {"history", "Averages and peaks of CPU and memory from Vexlor's stored minute readings.",
         schema({{"hours", property("integer", "How many hours back to summarize, 1 to 720")}}, json::array({"hours"}))},
        {"developerServers", "Development projects with running processes and the TCP ports they listen on.", none},
    };
    // Stops here on a wrong count, since the loop indexes request.tools with the positions of the
    // expected list.
    ASSERT_EQ(request.tools.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(request.tools[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(request.tools[i].description, std::get<1>(expected[i]));
        EXPECT_EQ(request.tools[i].parameters, std::get<2>(expected[i])) << request.tools[i].name;
    }
}

TEST_F(DiagnosisAssistantTest, ToolsRecordTheirLabelsOnceInOrderAndUnclamped) {
    ScriptedModelBackend backend;
    // Ten calls leave seven labels. "CPU" and "cpu" count as different because the label keeps the
    // model's spelling. The limit isn't part of the label, so the topApps call with limit 2
    // repeats the first one. 5.0 passes as an integer, and insights gives the same label with no
    // arguments and with an empty object.
    backend.calls = {
        {"topApps", {{"metric", "CPU"}, {"limit", 0}}},
        {"topApps", {{"metric", "cpu"}, {"limit", 5.0}}},
        {"insights"},
        {"topApps", {{"metric", "CPU"}, {"limit", 2}}},
        {"insights", json::object()},
        {"history", {{"hours", 1000}}},
        {"appTrend", {{"appName", ""}}},
        {"systemStatus"},
        {"developerServers"},
        {"insights"},
    };
    const AssistantAnswer answer = ask(backend);
    EXPECT_EQ(answer.toolsUsed, (std::vector<std::string>{"Top apps by CPU", "Top apps by cpu", "Insights",
                                                          "History, last 1000 h", "Trend for ", "System status",
                                                          "Developer projects and ports"}));
    const TelemetryContext context = parts.make();
    // Results are in call order, so index 0 is the first topApps call and index 5 the history
    // call. Each is compared with what the context itself returns for the same raw argument.
    EXPECT_EQ(backend.results[0], context.topAppsText("CPU", 0));
    EXPECT_EQ(backend.results[5], context.historyText(1000));
    // An empty app name is a valid string: it runs the tool, gets an ordinary "no match" text and
    // records the label "Trend for " with nothing after it.
    EXPECT_EQ(backend.results[6], "No running app matches \u201C\u201D.");
    EXPECT_EQ(backend.results[7], context.statusText());
    EXPECT_EQ(backend.results[8], context.developerText());
}

TEST_F(DiagnosisAssistantTest, ArgumentsThatDontFitAreErrorsAndRecordNothing) {
    ScriptedModelBackend backend;
    // In order: a missing argument, a number for a string, digits in a string, a fraction, a
    // boolean, an array instead of an object, an empty object, null, and a value that isn't
    // finite.
    backend.calls = {
        {"topApps", {{"limit", 3}}},
        {"topApps", {{"metric", 3}, {"limit", 3}}},
        {"topApps", {{"metric", "cpu"}, {"limit", "5"}}},
        {"topApps", {{"metric", "cpu"}, {"limit", 5.5}}},
        {"topApps", {{"metric", "cpu"}, {"limit", true}}},
        {"topApps", json::array({"cpu", 3})},
        {"appTrend", json::object()},
        {"history", {{"hours", nullptr}}},
        {"history", {{"hours", std::numeric_limits<double>::infinity()}}},
    };
    EXPECT_TRUE(ask(backend).toolsUsed.empty());
    ASSERT_EQ(backend.results.size(), backend.calls.size());
    // rfind with position 0 can match at the start only, which makes it a prefix test.
    for (const auto& result : backend.results) EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
    EXPECT_EQ(backend.results[0], "error: Missing argument \"metric\".");
    EXPECT_EQ(backend.results[2], "error: The argument \"limit\" must be an integer.");

    // Integers past 64 bits saturate; the label shows the value the tool worked with.
    backend.calls = {{"history", {{"hours", 1e30}}},
                     {"history", {{"hours", std::numeric_limits<uint64_t>::max()}}},
                     {"history", {{"hours", -5}}}};
    // Three calls but two labels: 1e30 and the largest uint64_t both become 9223372036854775807,
    // so the second repeats the first. A negative value is kept in the label as it came.
    EXPECT_EQ(ask(backend).toolsUsed,
              (std::vector<std::string>{"History, last 9223372036854775807 h", "History, last -5 h"}));
}

TEST_F(DiagnosisAssistantTest, UnavailableBackendIsRefusedBeforeAnySession) {
    ScriptedModelBackend backend;
    backend.askable = false;
    backend.cached = AssistantAvailability::makeUnavailable("The on-device model is unavailable.");
    try {
        ask(backend);
        // Without this line a question that is answered instead of refused would let the test
        // pass.
        FAIL() << "no error";
    } catch (const AssistantError& e) {
        // The error is the assistant's own, with its own text; the reason cached in the backend
        // shows up only through availability().
        EXPECT_EQ(e, AssistantError(AssistantError::Code::unavailable));
        EXPECT_STREQ(e.what(), "On-device answers are not available on this computer.");
    }
    EXPECT_EQ(backend.respondCount, 0);
    EXPECT_EQ(DiagnosisAssistant::availability(backend), backend.cached);
}

TEST_F(DiagnosisAssistantTest, SessionErrorsPassUnchanged) {
    ScriptedModelBackend backend;
    backend.calls = {{"systemStatus"}};
    backend.failWith = "The server closed the connection.";
    try {
        ask(backend);
        FAIL() << "no error";
    } catch (const ModelSessionError& e) {
        // Caught by its own type and with its exact text, so wrapping the error or adding a prefix
        // in ask() would fail here.
        EXPECT_STREQ(e.what(), "The server closed the connection.");
    }
}

TEST_F(DiagnosisAssistantTest, QuestionsShareNothing) {
    ScriptedModelBackend backend;
    backend.calls = {{"systemStatus"}, {"history", {{"hours", 3}}}};
    EXPECT_EQ(ask(backend).toolsUsed, (std::vector<std::string>{"System status", "History, last 3 h"}));
    backend.calls = {{"insights"}};
    // Labels from the first question would appear here if they were kept between calls, because
    // the backend is the same object.
    EXPECT_EQ(ask(backend).toolsUsed, (std::vector<std::string>{"Insights"}));
}

// A model that waits until it is stopped or released, and says when the worker let go of it.
class WaitingBackend : public ScriptedModelBackend {
public:
    // Holds a reference to the flag, which must outlive the last owner of the backend. That owner
    // may be the worker thread, so the flag is atomic.
    explicit WaitingBackend(std::atomic<bool>& gone, bool honoursStop) : gone_(gone), honoursStop_(honoursStop) {}
    ~WaitingBackend() override { gone_ = true; }

    void release() {
        {
            // The flag changes under the mutex, so a waiter that has just found it false can't
            // miss the notification that follows.
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::string respond(const ModelRequest& request, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        // With the real token the wait ends on release or on a stop. A default stop_token has no
        // stop state, so the other mode sleeps through a stop until release() is called.
        changed_.wait(lock, honoursStop_ ? stop : std::stop_token{}, [this] { return released_; });
        // Checked in both modes: a backend that slept through the stop still gives up once it is
        // woken.
        if (stop.stop_requested()) throw ModelSessionError("Cancelled.");
        // The mutex guards released_ alone and isn't held while the scripted calls and reply run.
        lock.unlock();
        return ScriptedModelBackend::respond(request, stop);
    }

private:
    std::atomic<bool>& gone_;
    bool honoursStop_;
    std::mutex mutex_;
    // The _any variant is needed because std::condition_variable has no wait that takes a
    // stop_token.
    std::condition_variable_any changed_;
    bool released_ = false;
};

TEST_F(DiagnosisAssistantTest, AsyncQuestionDeliversOnTheMainThread) {
    // Declared before the backend and the question so that it is destroyed after them.
    std::atomic<bool> gone = false;
    auto backend = std::make_shared<WaitingBackend>(gone, true);
    backend->calls = {{"insights"}};
    backend->reply = "Nothing unusual.";
    std::optional<AssistantResult> got;
    bool onMain = false;
    AssistantQuestion question("What happened?", parts.make(), backend, [&](AssistantResult r) {
        onMain = MainThread::isMainThread();
        got = std::move(r);
    });
    // Can't race with the worker: the backend doesn't answer before release() is called.
    EXPECT_FALSE(question.isFinished());
    backend->release();
    // Drops the test's own reference, so the backend's lifetime no longer depends on this
    // function.
    backend.reset();
    // The callback needs a running main thread, so the test pumps it instead of blocking. A
    // time-out ends the test before *got is read.
    ASSERT_TRUE(testing::pumpMainThreadUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(question.isFinished());
    EXPECT_EQ(*got, (AssistantResult{AssistantAnswer{"Nothing unusual.", {"Insights"}}, {}}));
}

TEST_F(DiagnosisAssistantTest, AsyncQuestionShowsErrors) {
    // The question lives until the pump has seen a result. If none comes, an empty AssistantResult
    // is returned and the comparison fails instead of reading an empty optional.
    const auto run = [this](std::shared_ptr<ScriptedModelBackend> backend) {
        std::optional<AssistantResult> got;
        AssistantQuestion question("Q", parts.make(), std::move(backend), [&](AssistantResult r) { got = std::move(r); });
        EXPECT_TRUE(testing::pumpMainThreadUntil([&] { return got.has_value(); }));
        return got.value_or(AssistantResult{});
    };
    auto failing = std::make_shared<ScriptedModelBackend>();
    failing->failWith = "time-out";
    EXPECT_EQ(run(failing), (AssistantResult{std::nullopt, "The model could not answer: time-out"}));
    auto none = std::make_shared<ScriptedModelBackend>();
    none->askable = false;
    // A refusal before any session gets the same prefix as a failure within one, so the interface
    // has a single form of error to show.
    EXPECT_EQ(run(none), (AssistantResult{std::nullopt,
                                          "The model could not answer: On-device answers are not available on this computer."}));
}

TEST_F(DiagnosisAssistantTest, CancelledOrDestroyedQuestionDeliversNothingAndNeverWaits) {
    // The first round cancels explicitly with a backend that wakes on a stop. The second relies on
    // the destructor alone, with a backend that sleeps on.
    for (const bool honoursStop : {true, false}) {
        std::atomic<bool> gone = false;
        auto backend = std::make_shared<WaitingBackend>(gone, honoursStop);
        bool delivered = false;
        {
            AssistantQuestion question("Q", parts.make(), backend, [&](AssistantResult) { delivered = true; });
            if (honoursStop) {
                question.cancel();
                // Cancelling finishes the question at once, though no result has been delivered.
                EXPECT_TRUE(question.isFinished());
            }
        }  // a backend that ignores the stop is still waiting here: the destructor must not wait for it
        // Needed for the backend that ignores the stop: its worker would otherwise wait forever
        // and gone would stay false.
        backend->release();
        backend.reset();
        // gone turns true when the last reference to the backend is dropped, which tells the test
        // that the worker is through with it.
        ASSERT_TRUE(testing::pumpMainThreadUntil([&] { return gone.load(); }));
        // The worker posted before it let go of the backend: run what it posted.
        ASSERT_TRUE(testing::drainMainThread());
        EXPECT_FALSE(delivered) << honoursStop;
    }
}

}  // namespace
}  // namespace heltor
