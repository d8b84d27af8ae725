#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Heltor/Platform/ChildProcess.h"
#include "Heltor/Platform/DesktopEntries.h"

using namespace heltor;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool isExecutable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

// `cmake --install` into a prefix a careless Exec line would split or expand: the menu entry still
// starts exactly the installed launcher, beside the application executable and the icon.
TEST(Install, PutsTheLaunchersTheMenuEntryAndTheIconWhereDesktopsLook) {
    QTemporaryDir dir;
    // (CMake itself takes a backslash in a prefix for a folder separator.)
    const std::filesystem::path prefix = dir.path().toStdString() + "/My \"Apps\" $HOME `id` 100%";
    ChildProcessRequest request;
    request.program = VEXLOR_CMAKE;
    request.arguments = {"--install", VEXLOR_BUILD_DIR, "--prefix", prefix.string()};
    request.standardError = ChildProcessRequest::StandardError::mergeIntoOutput;
    request.timeout = std::chrono::seconds(120);
    const ChildProcessResult result = runChildProcess(request);
    ASSERT_EQ(result.exitStatus, 0) << result.output;

    EXPECT_TRUE(isExecutable(prefix / "bin/Vexlor"));
    EXPECT_TRUE(isExecutable(prefix / "bin/VexlorApp"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/vexlor.svg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/icons/hicolor/48x48/apps/vexlor.png"));
    const auto entry = parseDesktopEntry(readFile(prefix / "share/applications/vexlor.desktop"), "");
    ASSERT_TRUE(entry && entry->exec);
    EXPECT_EQ(entry->name, "Vexlor");
    EXPECT_EQ(execArguments(*entry->exec), std::vector<std::string>{(prefix / "bin/Vexlor").string()});
}
