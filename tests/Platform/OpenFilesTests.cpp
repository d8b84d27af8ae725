/*
 * Checks reading of proc and sysfs paths through OpenFiles, which can keep files and folders open
 * between readings. Most tests run on a fixture tree; passing true to SysRoot turns keeping on
 * there, while the tree's own root leaves it off. keptCount() shows what is held open, so the
 * tests can tell a reused file from a fresh one. Closing a path also forgets what was remembered
 * about missing files under it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Heltor/Platform/OpenFiles.h"
#include "support/FixtureTree.h"

using namespace heltor;
using heltor::testing::FixtureTree;

TEST(OpenFiles, KeptFilesAreReadAgainFromTheStart) {
    FixtureTree tree;
    tree.write("/sys/class/x/a/value", "1\n");
    // 100,000 letters plus the five bytes of "\nend\n" make the 100,005 expected below.
    tree.write("/proc/big", std::string(100'000, 'x') + "\nend\n");
    OpenFiles files(std::make_shared<SysRoot>(tree.rootPath(), true));

    EXPECT_EQ(files.readInt("/sys/class/x/a/value"), 1);
    tree.write("/sys/class/x/a/value", "22\n");  // the same file, new content, as sysfs does
    EXPECT_EQ(files.readInt("/sys/class/x/a/value"), 22);
    EXPECT_EQ(files.readRecord("/sys/class/x/a/value"), "22\n");
    // Three reads of one path, by two different methods, share a single kept file.
    EXPECT_EQ(files.keptCount(), 1u);

    EXPECT_EQ(files.readFile("/proc/big")->size(), 100'005u) << "more than one read's worth";
    EXPECT_EQ(files.readFile("/proc/big", nullptr, 10), std::string(10, 'x'));
    EXPECT_EQ(files.readLine("/proc/big"), files.root().readLine("/proc/big")) << "as SysRoot reads it";

    EXPECT_EQ(files.listDir("/sys/class/x"), std::vector<std::string>{"a"});
    tree.write("/sys/class/x/b/value", "3\n");
    EXPECT_EQ(files.listDir("/sys/class/x"), (std::vector<std::string>{"a", "b"})) << "a kept folder is listed afresh";
    // The value file of a, the big file and the listed folder. The value of b was written but
    // never read, so it does not count.
    EXPECT_EQ(files.keptCount(), 3u);

    // A device gone from a listing: its files are closed.
    files.close("/sys/class/x/a");
    EXPECT_EQ(files.keptCount(), 2u);
    files.closeAll();
    EXPECT_EQ(files.keptCount(), 0u);
}

TEST(OpenFiles, FailuresAreNotKept) {
    FixtureTree tree;
    std::filesystem::create_directories(tree.path("/sys/class/x/folder"));
    OpenFiles files(std::make_shared<SysRoot>(tree.rootPath(), true));
    int err = 0;
    EXPECT_EQ(files.readFile("/sys/class/x/missing", &err), std::nullopt);
    EXPECT_EQ(err, ENOENT);
    // A missing file is not looked for at every reading, only once its folder is looked at again.
    tree.write("/sys/class/x/missing", "1\n");
    // Reset so that the second ENOENT must come from the second call.
    err = 0;
    EXPECT_EQ(files.readFile("/sys/class/x/missing", &err), std::nullopt);
    EXPECT_EQ(err, ENOENT);
    // Closing the folder drops the remembered failure below it, so the next read finds the file
    // written meanwhile.
    files.close("/sys/class/x");
    EXPECT_EQ(files.readFile("/sys/class/x/missing"), "1\n");
    files.closeAll();
    // Opens, but cannot be read: tried once more afresh, then given up.
    EXPECT_EQ(files.readFile("/sys/class/x/folder", &err), std::nullopt);
    EXPECT_EQ(err, EISDIR);
    EXPECT_EQ(files.keptCount(), 0u);
}

TEST(OpenFiles, WithoutKeepingEveryReadOpensAfresh) {
    // A fixture tree by default: a test may replace a file between readings.
    FixtureTree tree;
    tree.write("/proc/diskstats", "old\n");
    OpenFiles files(tree.root());
    EXPECT_EQ(files.readFile("/proc/diskstats"), "old\n");
    tree.write("/proc/diskstats.next", "new\n");
    // The rename puts a different file at the same path. A descriptor kept from the first read
    // would still give "old".
    tree.rename("/proc/diskstats.next", "/proc/diskstats");
    EXPECT_EQ(files.readFile("/proc/diskstats"), "new\n");
    tree.remove("/proc/diskstats");
    EXPECT_EQ(files.readFile("/proc/diskstats"), std::nullopt);
    EXPECT_EQ(files.keptCount(), 0u);
}

TEST(OpenFiles, LiveSystem) {
    OpenFiles files(std::make_shared<SysRoot>("/"));
    ASSERT_TRUE(files.root().keepsFilesOpen());
    // The second pass goes through the kept files; finding "cpu " at position 0 again shows that
    // reading restarts at the beginning.
    for (int i = 0; i < 2; ++i) {
        const auto stat = files.readRecord("/proc/stat");
        ASSERT_TRUE(stat.has_value());
        EXPECT_EQ(stat->rfind("cpu ", 0), 0u);
        EXPECT_NE(stat->find("\ncpu0 "), std::string::npos);
        const auto net = files.listDir("/sys/class/net");
        ASSERT_TRUE(net.has_value());
        EXPECT_NE(std::find(net->begin(), net->end(), "lo"), net->end());
    }
    // /proc/stat and the network folder, each kept once although both were read twice.
    EXPECT_EQ(files.keptCount(), 2u);
}
