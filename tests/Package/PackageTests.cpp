// The Debian package, made with CPack from this build folder's programs (nothing is compiled
// again), checked by lintian and by what it installs, unpacked into a folder of its own.
// Every case runs in one process, so the package is made once.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Platform/SysRoot.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"
#include "HeltorWidgets/Providers/WidgetBundle.h"
#include "support/ExecutableRunner.h"

using namespace heltor;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string tool(const char* name) {
    return resolveProgram(SysRoot("/"), name, programSearchPath()).value_or(std::string());
}

// Standard output and error together; the exit status, or -1 when the program did not exit.
struct Finished {
    int status = -1;
    std::string output;
};

Finished run(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.standardError = ChildProcessRequest::StandardError::mergeIntoOutput;
    request.timeout = std::chrono::minutes(5);
    const ChildProcessResult result = runChildProcess(request);
    return {result.exitStatus.value_or(-1), result.output};
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// What the suite's set-up made, for every case.
struct MadePackage {
    std::string skipReason;  // why nothing was made
    std::string failure;     // how making or unpacking it failed
    std::unique_ptr<QTemporaryDir> folder;
    fs::path deb;
    fs::path root;  // where dpkg-deb unpacked it
};

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MadePackage& m = made();
        for (const char* name : {"dpkg-deb", "lintian"}) {
            if (tool(name).empty()) {
                m.skipReason = std::string(name) + " is not installed (scripts/vexlor.sh test installs it)";
                return;
            }
        }
        m.folder = std::make_unique<QTemporaryDir>();
        const fs::path base = m.folder->path().toStdString();
        // The build's own CPack configuration, with the package and CPack's staging folder here.
        const Finished cpack = run(VEXLOR_CPACK, {"-G", "DEB", "--config", std::string(VEXLOR_BUILD_DIR) + "/CPackConfig.cmake",
                                                 "-B", base.string()});
        const std::string arch = trimmed(run(tool("dpkg"), {"--print-architecture"}).output);
        const fs::path deb = base / ("vexlor_" VEXLOR_VERSION "_" + arch + ".deb");
        if (cpack.status != 0 || !fs::is_regular_file(deb)) {
            m.failure = "cpack made no " + deb.filename().string() + ":\n" + cpack.output;
            return;
        }
        const Finished unpacked = run(tool("dpkg-deb"), {"-x", deb.string(), (base / "root").string()});
        if (unpacked.status != 0) {
            m.failure = "dpkg-deb -x failed:\n" + unpacked.output;
            return;
        }
        m.deb = deb;
        m.root = base / "root";
    }
    static void TearDownTestSuite() { made() = MadePackage{}; }

    void SetUp() override {
        if (!made().skipReason.empty()) GTEST_SKIP() << made().skipReason;
        ASSERT_TRUE(made().failure.empty()) << made().failure;
    }

    static MadePackage& made() {
        static MadePackage package;
        return package;
    }
    static const fs::path& package() { return made().deb; }
    static const fs::path& root() { return made().root; }
    static QTemporaryDir& folder() { return *made().folder; }

    static std::string field(const std::string& name) {
        return trimmed(run(tool("dpkg-deb"), {"--field", package().string(), name}).output);
    }
};

}  // namespace

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    // Warnings that stay are overridden, each with its reason, in packaging/lintian-overrides.
    const Finished lint = run(tool("lintian"), {"--fail-on", "error,warning", package().string()});
    EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST_F(Package, DependsOnTheLibrariesItLinksAndThoseItLoads) {
    EXPECT_EQ(field("Package"), "vexlor");
    EXPECT_EQ(field("Version"), VEXLOR_VERSION);
    const std::string depends = field("Depends");
    // Found in the binaries by dpkg-shlibdeps, then those loaded by name while running.
    for (const char* library : {"libc6", "libqt6core6", "libqt6widgets6", "libsystemd0", "libxcb1"}) {
        EXPECT_TRUE(std::regex_search(depends, std::regex(std::string("(^|, )") + library + "( |,|$)")))
            << library << " in " << depends;
    }
    const std::string recommends = field("Recommends");
    for (const char* library : {"libcurl4", "libpulse0"}) {
        EXPECT_NE(recommends.find(library), std::string::npos) << library << " in " << recommends;
    }
}

TEST_F(Package, CarriesTheProgramsTheMenuEntryEveryIconTheManualAndTheCopyright) {
    const Finished contents = run(tool("dpkg-deb"), {"--contents", package().string()});
    ASSERT_EQ(contents.status, 0) << contents.output;
    std::set<std::string> paths;
    std::istringstream lines(contents.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"( \./(\S+?)/?( -> .*)?$)"))) paths.insert("/" + m[1].str());
    }
    std::vector<std::string> expected = {
        "/usr/bin/Vexlor",
        "/usr/bin/VexlorApp",
        "/usr/bin/HeltorWidgets",
        "/usr/share/applications/vexlor.desktop",
        "/usr/share/man/man1/vexlor.1.gz",
        "/usr/share/man/man1/Vexlor.1.gz",
        "/usr/share/man/man1/VexlorApp.1.gz",
        "/usr/share/doc/vexlor/copyright",
        "/usr/share/doc/vexlor/changelog.gz",
    };
    // Every icon file the build drew, at each size.
    const fs::path icons = fs::path(VEXLOR_BUILD_DIR) / "icons";
    for (const auto& file : fs::recursive_directory_iterator(icons)) {
        if (file.is_regular_file()) expected.push_back("/usr/share/icons/" + fs::relative(file.path(), icons).string());
    }
    ASSERT_GT(expected.size(), 12u) << "the build drew no icons";
    for (const auto& path : expected) EXPECT_TRUE(paths.count(path)) << path << " is not in the package";
}

TEST_F(Package, ProgramsRunFromWhereTheyAreUnpacked) {
    const std::string bin = (root() / "usr/bin").string();

    const auto status = runExecutable(bin + "/Vexlor", {"--cli", "status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(nlohmann::json::parse(status.out, nullptr, false).is_object()) << status.out;

    const std::string png = folder().filePath("storage.png").toStdString();
    const auto widget = runExecutable(bin + "/HeltorWidgets", {"--render", "storage", "--family", "medium", "--out", png});
    ASSERT_EQ(widget.status, 0) << widget.err;
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), widgetSize(WidgetFamily::medium));

    // The launcher hands the application over to the VexlorApp beside it, which says it needs a
    // display: the launcher found it.
    const auto app = runExecutable(bin + "/Vexlor", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(app.status, 1);
    EXPECT_NE(app.err.find("needs a graphical session"), std::string::npos) << app.err;
}

TEST_F(Package, MenuEntryStartsTheInstalledLauncher) {
    const auto entry = parseDesktopEntry(readFile(root() / "usr/share/applications/vexlor.desktop"), "");
    ASSERT_TRUE(entry && entry->exec);
    // Not the build folder nor CPack's staging folder.
    EXPECT_EQ(execArguments(*entry->exec), std::vector<std::string>{"/usr/bin/Vexlor"});
}

TEST_F(Package, NoProgramLooksForLibrariesInTheBuild) {
    for (const auto& program : fs::directory_iterator(root() / "usr/bin")) {
        const Finished dynamic = run(tool("readelf"), {"--dynamic", "--wide", program.path().string()});
        ASSERT_EQ(dynamic.status, 0) << dynamic.output;
        std::istringstream lines(dynamic.output);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, std::regex(R"(\((RPATH|RUNPATH)\).*\[(.*)\])"))) continue;
            // Only a path relative to the program itself would still hold once it is installed.
            EXPECT_EQ(m[2].str().rfind("$ORIGIN", 0), 0u) << program.path().filename() << ": " << line;
        }
    }
}

TEST_F(Package, CopyrightNamesTheLibrariesTheAboutPaneListsAndTheChangelogThisVersion) {
    const std::string copyright = readFile(root() / "usr/share/doc/vexlor/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    // "Qt 6 (LGPL-3.0)": each library with its licence, as the About pane says it.
    const std::string attribution = presentAbout(std::nullopt, std::nullopt, false).attributionText;
    const std::regex library(R"(([A-Za-z][\w.+-]*(?: \d+)?) \(([^)]+)\))");
    int named = 0;
    for (auto it = std::sregex_iterator(attribution.begin(), attribution.end(), library); it != std::sregex_iterator();
         ++it, ++named) {
        EXPECT_NE(copyright.find(it->str()), std::string::npos) << it->str() << " is not in the copyright file";
    }
    EXPECT_GE(named, 9) << attribution;

    const Finished changelog = run(tool("gzip"), {"-dc", (root() / "usr/share/doc/vexlor/changelog.gz").string()});
    ASSERT_EQ(changelog.status, 0) << changelog.output;
    EXPECT_EQ(changelog.output.rfind("vexlor (" VEXLOR_VERSION ") ", 0), 0u)
        << "packaging/changelog's newest entry is not for this version:\n" << changelog.output;
}
