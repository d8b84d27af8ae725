#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "support/ExecutableRunner.h"

namespace fs = std::filesystem;

namespace {

// A copy of Vexlor alone in a folder, optionally with a stand-in application executable that
// shows how it was started.
struct LoneVexlor {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    std::string vexlor = folder + "/Vexlor";
    std::string app = folder + "/VexlorApp";

    LoneVexlor() { fs::copy_file(VEXLOR_BINARY, vexlor); }
    void addStandIn() const {
        std::ofstream(app) << "#!/bin/sh\nprintf '[%s]' \"$@\"\nexit 7\n";
        fs::permissions(app, fs::perms::owner_all);
    }
};

TEST(HandOver, ApplicationModeRunsTheExecutableBesideItWithTheSameArguments) {
    // The real application through the real hand-over: tests/App/Shell (under Xvfb).
    LoneVexlor lone;
    auto r = runExecutable(lone.vexlor, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The menu-bar application could not be started: " + lone.app + ": No such file or directory\n");

    lone.addStandIn();
    r = runExecutable(lone.vexlor, {"-cli", "a b", "--CLI"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "[-cli][a b][--CLI]");
    // The headless modes never hand over.
    r = runExecutable(lone.vexlor, {"--cli", "help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expectedHelpText());
}

// Every shared object the dynamic loader maps for one run, by file name (LD_DEBUG=files).
std::set<std::string> loadedLibraries(const std::vector<std::string>& arguments) {
    QTemporaryDir dir;
    const std::string prefix = dir.path().toStdString() + "/ld";
    const auto r = runExecutable(VEXLOR_BINARY, arguments, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", prefix}});
    EXPECT_TRUE(r.finished);
    std::set<std::string> names;
    const std::regex file(R"(file=(\S+) +\[)");
    for (const auto& entry : fs::directory_iterator(dir.path().toStdString())) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, file)) names.insert(fs::path(m[1].str()).filename().string());
        }
    }
    return names;
}

TEST(HandOver, HeadlessModesLoadOnlyTheCoreLibraries) {
    // Qt Core with what it needs, fmt, simdjson (history files), libsystemd (journal, sd-bus) with its compression and
    // crypto pieces, libnl, the C and C++ run-times; the sanitizers' run-times in that build.
    // Never HTTP, TLS, Kerberos, LDAP or Qt's GUI libraries.
    const std::regex allowed(
        "(ld-linux-x86-64|libc|libm|libdl|libpthread|librt|libstdc\\+\\+|libgcc_s|libgomp|libasan|libubsan"
        "|libQt6Core|libicu(data|uc|i18n)|libdouble-conversion|libb2|libpcre2-(8|16)|libglib-2\\.0|libz|libzstd"
        "|libfmt|libsimdjson|libsystemd|liblzma|liblz4|libcap|libgcrypt|libgpg-error|libnl-3|libnl-genl-3)\\.so(\\.[0-9]+)*");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--cli", "help"}, {"--cli", "status"}, {"--cli", "top", "--by", "network"},
          {"--cli", "projects"}, {"--cli", "history"}, {"--mcp"}}) {
        SCOPED_TRACE(arguments.back());
        const auto names = loadedLibraries(arguments);
        EXPECT_TRUE(names.count("libQt6Core.so.6")) << "the loader's trace is empty";
        for (const auto& name : names) EXPECT_TRUE(std::regex_match(name, allowed)) << name;
    }
}

}  // namespace

namespace {

// A closed standard stream is filled with /dev/null before anything else can open a descriptor
// in its place: nothing meant for the terminal is ever written into an eventfd of Qt's or a
// settings file. A command started with standard output closed runs nothing and fails, saying
// so where standard error is open; with standard output open it runs as usual.
TEST(HandOver, ClosedStandardStreamsAreFilledBeforeAnythingOpens) {
    const std::string lost = "Could not write to standard output: Bad file descriptor\n";
    const struct {
        const char* redirection;
        const char* command;
        int status;
        std::string out, err;
    } cases[] = {
        {">&-", "help", 1, "", lost},
        {">&- 2>&-", "help", 1, "", ""},
        {"<&- >&-", "history", 1, "", lost},
        {"2>&-", "help", 0, expectedHelpText(), ""},
        {"<&- 2>&-", "history", 0, "No stored readings for the last day.\n", ""},
    };
    for (const auto& c : cases) {
        const std::string script = std::string("exec \"$0\" --cli ") + c.command + " " + c.redirection;
        const auto r = runExecutable("/bin/sh", {"-c", script, VEXLOR_BINARY}, {{"XDG_DATA_HOME", "/nonexistent"}});
        EXPECT_TRUE(r.finished) << script;
        EXPECT_EQ(r.status, c.status) << script << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << script;
        EXPECT_EQ(r.err, c.err) << script;
    }
}

}  // namespace
