#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/QSettingsStore.h"
#include "support/ScopedEnvironment.h"

using namespace heltor;
using heltor::testing::ScopedEnvironmentVariable;

namespace {
std::string slurp(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
unsigned modeOf(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST(AtomicFile, ReplacesWithOwnerOnlyModeEvenOverAnOpenFile) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/metrics.json";
    { std::ofstream(path) << "old"; }
    ::chmod(path.c_str(), 0644);
    ASSERT_EQ(writeFileAtomically(path, "new contents"), 0);
    EXPECT_EQ(slurp(path), "new contents");
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(AtomicFile, FailedWriteLeavesThePreviousFile) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/ro";
    ASSERT_EQ(createDirectories(dir), 0);
    const std::string path = dir + "/history.jsonl";
    ASSERT_EQ(writeFileAtomically(path, "kept"), 0);
    ::chmod(dir.c_str(), 0500);
    if (::geteuid() != 0) {  // root writes anywhere; the check needs an ordinary user
        EXPECT_NE(writeFileAtomically(path, "lost"), 0);
    }
    // A target that is a folder cannot be replaced either, as root too.
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(createDirectories(dir + "/sub"), 0);
    EXPECT_NE(writeFileAtomically(dir + "/sub", "x"), 0);
    EXPECT_EQ(slurp(path), "kept");
    // No temporary files are left behind.
    int entries = 0;
    for (const auto& e : QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(AtomicFile, FoldersAreOwnerOnlyAndSupportFolderFollowsXDG) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/a/b/Vexlor";
    ASSERT_EQ(createDirectories(dir), 0);
    EXPECT_EQ(modeOf(dir), 0700u);

    ScopedEnvironmentVariable xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(applicationSupportDirectory(), "/data/home/Vexlor");
    ScopedEnvironmentVariable relativeXdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnvironmentVariable home("HOME", "/home/u");
    EXPECT_EQ(applicationSupportDirectory(), "/home/u/.local/share/Vexlor");
}

TEST(QSettingsStore, KeepsValuesAcrossInstances) {
    QTemporaryDir tmp;
    const std::string ini = tmp.path().toStdString() + "/s.ini";
    {
        QSettingsStore s(ini);
        s.setValue("dailyNetworkCounter", R"({"first":1,"b":"x, y"})");
        s.setValue("gone", "x");
        s.remove("gone");
    }
    QSettingsStore s(ini);
    EXPECT_EQ(s.value("dailyNetworkCounter"), R"({"first":1,"b":"x, y"})");
    EXPECT_EQ(s.value("gone"), std::nullopt);
}
