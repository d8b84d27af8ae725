/*
 * Exercises finding, measuring and trashing developer caches, with real files in a temporary tree
 * standing in for the user's home. Tests fill cache folders, build a service from the current
 * folder locations, and compare its reports with sizes read back from the file system. The table
 * of labels and paths ties the steps together: measuring lists entries in its order, and trashing
 * accepts only paths that match it. Locations must be set before the service is built, since it
 * keeps its own copy.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Health/QeshDiagnosticsService.h"
#include "support/FixtureTree.h"

namespace heltor {
namespace {

using testing::FixtureTree;
namespace fs = std::filesystem;

// st_blocks counts units of 512 bytes whatever the file system's block size, so this is space
// taken on disk, not file length. A failed stat marks the test as failed but lets it run on.
uint64_t allocated(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return static_cast<uint64_t>(st.st_blocks) * 512;
}

struct Home {
    FixtureTree tree;
    // Members are initialised in declaration order and this one calls tree.rootPath(), so tree
    // must stay above it.
    DeveloperCacheLocations where{tree.rootPath(), "", "", ""};

    // `count` files of 4096 bytes under the folder; returns their allocated bytes.
    uint64_t fill(const std::string& relative, int count) const {
        uint64_t sum = 0;
        for (int i = 0; i < count; ++i) {
            const std::string file = "/" + relative + "/f" + std::to_string(i);
            tree.write(file, std::string(4096, 'x'));
            // Read back per file instead of assuming 4096, because the file system decides how
            // much it allocates.
            sum += allocated(tree.path(file));
        }
        return sum;
    }
    QeshDiagnosticsService service() const {
        // The lambda copies the locations now. A later change to h.where reaches only services
        // built after it, so the measuring test calls service() again.
        return QeshDiagnosticsService(std::make_shared<FakeClock>(), [w = where] { return w; });
    }
};

TEST(DeveloperCaches, TableFollowsTheUsersFolders) {
    // The fields are home, cache home, data home and Cargo home. Relative values are ignored like
    // unset ones: "relative/cargo" still gives /home/al/.cargo.
    DeveloperCacheLocations where{"/home/al", "", "relative/ignored", "relative/cargo"};
    const auto table = developerCacheTable(where);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"pip cache", "/home/al/.cache/pip"},
        {"npm cache", "/home/al/.npm/_cacache"},
        {"Yarn cache", "/home/al/.cache/yarn"},
        {"pnpm store", "/home/al/.local/share/pnpm/store"},
        {"Cargo cache", "/home/al/.cargo/registry/cache"},
    };
    EXPECT_EQ(table, expected);
    where = {"/", "/xdg/cache", "/xdg/data", "/opt/cargo"};
    EXPECT_EQ(developerCacheTable(where)[0].second, "/xdg/cache/pip");
    EXPECT_EQ(developerCacheTable(where)[2].second, "/xdg/cache/yarn");
    EXPECT_EQ(developerCacheTable(where)[3].second, "/xdg/data/pnpm/store");
    EXPECT_EQ(developerCacheTable(where)[4].second, "/opt/cargo/registry/cache");
    EXPECT_EQ(where.trashFolder(), "/xdg/data/Trash");
}

TEST(DeveloperCaches, MeasuresAllocatedBytesInTableOrder) {
    Home h;
    // With no cache folder on disk, the report equals a default-built one, with no zero-byte
    // entries.
    EXPECT_EQ(h.service().measureDeveloperCaches(), DeveloperCacheReport{});
    EXPECT_EQ(DeveloperCacheReport{}.total(), 0u);

    // Made in reverse order; listed in table order. The empty Yarn folder is left out.
    const uint64_t pnpm = h.fill(".local/share/pnpm/store/v3", 2);
    fs::create_directories(h.tree.path("/.cache/yarn/empty"));
    const uint64_t npm = h.fill(".npm/_cacache", 10);
    EXPECT_GT(npm, 0u);
    // The exact sum, 10 × 4096 = 40,960, holds only where a 4096-byte file takes exactly 4096
    // bytes on disk. Other file systems get just the non-zero check above.
    if (allocated(h.tree.path("/.npm/_cacache/f0")) == 4096) {
        EXPECT_EQ(npm, 40'960u);
    }

    // Links add nothing, wherever they point; a sparse file counts only its allocated blocks.
    const uint64_t elsewhere = h.fill("elsewhere", 5);
    EXPECT_GT(elsewhere, 0u);
    // One link leads to a folder and one to a file. Following either would add bytes from
    // elsewhere to the npm entry and break its exact comparison below.
    h.tree.link("/.npm/_cacache/link", h.tree.rootPath() + "/elsewhere");
    h.tree.link("/.npm/_cacache/filelink", h.tree.rootPath() + "/elsewhere/f0");
    {
        // The inner block closes the stream, so the data is flushed before the file's size is
        // read. Its length is 64 MiB plus one byte, nearly all of it a hole.
        std::ofstream sparse(h.tree.path("/.local/share/pnpm/store/sparse"), std::ios::binary);
        sparse.seekp(64 * 1024 * 1024);
        sparse.put('x');
    }
    const uint64_t sparse = allocated(h.tree.path("/.local/share/pnpm/store/sparse"));
    EXPECT_LT(sparse, 64u * 1024 * 1024);

    // pip's and Cargo's caches, outside their default folders; Cargo's index is not its cache.
    h.where.xdgCacheHome = h.tree.rootPath() + "/xdg-cache";
    h.where.cargoHome = h.tree.rootPath() + "/cargo-home";
    const uint64_t cargo = h.fill("cargo-home/registry/cache/index.crates.io-6f17d22bba15001f", 3);
    h.fill("cargo-home/registry/index", 4);
    const uint64_t pip = h.fill("xdg-cache/pip/http-v2", 1);
    h.fill(".cache/pip", 1);  // not where pip looks now

    const auto report = h.service().measureDeveloperCaches();
    // Four of the five table rows: Yarn's folder holds no bytes, so pnpm moves up to index 2.
    ASSERT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(report.entries[0], (DeveloperCacheReport::Entry{"pip cache", h.tree.rootPath() + "/xdg-cache/pip", pip}));
    EXPECT_EQ(report.entries[1], (DeveloperCacheReport::Entry{"npm cache", h.tree.rootPath() + "/.npm/_cacache", npm}));
    EXPECT_EQ(report.entries[2].label, "pnpm store");
    EXPECT_EQ(report.entries[2].bytes, pnpm + sparse);
    EXPECT_EQ(report.entries[3],
              (DeveloperCacheReport::Entry{"Cargo cache", h.tree.rootPath() + "/cargo-home/registry/cache", cargo}));
    EXPECT_EQ(report.total(), pip + npm + pnpm + sparse + cargo);
    EXPECT_EQ(allocatedSize(h.tree.rootPath() + "/missing"), 0u);
}

// A fresh home without ~/.local/share: the Trash is made (0700) before the move, so nothing can
// land under the current folder; the info file records where the item came from.
TEST(DeveloperCaches, TrashesIntoTheFreedesktopTrash) {
    Home h;
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    // Any path wrongly built as relative would resolve in this empty folder, where the isEmpty
    // check at the end would find it.
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));

    h.fill(".npm/_cacache", 3);
    const std::string npmPath = h.tree.rootPath() + "/.npm/_cacache";
    auto service = h.service();
    auto result = service.trashDeveloperCaches({{"npm cache", npmPath, 12'288}});
    EXPECT_EQ(result, (DeveloperCacheTrashResult{12'288, {}}));
    EXPECT_FALSE(fs::exists(npmPath));
    const fs::path trash = h.tree.path("/.local/share/Trash");
    EXPECT_TRUE(fs::exists(trash / "files/_cacache/f2"));
    struct stat st {};
    ASSERT_EQ(::stat((trash / "info").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream infoFile(trash / "info/_cacache.trashinfo");
    std::string header, path, date;
    std::getline(infoFile, header);
    std::getline(infoFile, path);
    std::getline(infoFile, date);
    EXPECT_EQ(header, "[Trash Info]");
    EXPECT_EQ(path, "Path=" + npmPath);
    EXPECT_TRUE(date.starts_with("DeletionDate=20")) << date;

    // A second cache of the same name gets a name of its own.
    h.fill(".npm/_cacache", 1);
    // The freed figure is the sum of the bytes passed in, not a new measurement: the file holds
    // 4096 bytes, yet passing 1 reports 1.
    result = service.trashDeveloperCaches({{"npm cache", npmPath, 1}});
    EXPECT_EQ(result.freed, 1u);
    EXPECT_TRUE(fs::exists(trash / "files/_cacache.2/f0"));
    EXPECT_TRUE(fs::exists(trash / "info/_cacache.2.trashinfo"));

    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
    QDir::setCurrent(previous);
}

TEST(DeveloperCaches, MovesOnlyTablePathsAndCountsOnlyMovesThatWorked) {
    Home h;
    // The data folder inside the npm cache: the npm cache cannot move into its own Trash.
    h.where.xdgDataHome = h.tree.rootPath() + "/.npm/_cacache/share";
    h.fill(".npm/_cacache/share/pnpm/store", 1);
    h.fill("project", 1);
    const std::string npm = h.tree.rootPath() + "/.npm/_cacache";
    const std::string pnpm = h.where.dataHome() + "/pnpm/store";
    auto service = h.service();

    // Paths must match the table's text exactly. The trailing slash is enough to drop the npm
    // entry, and the project folder is not in the table. Both are skipped without a failure, and
    // no Trash folder is made.
    const auto untouched = service.trashDeveloperCaches(
        {{"npm cache", npm + "/", 10}, {"project", h.tree.rootPath() + "/project", 10}});
    EXPECT_EQ(untouched, DeveloperCacheTrashResult{});
    EXPECT_TRUE(fs::exists(npm));
    EXPECT_TRUE(fs::exists(h.tree.path("/project/f0")));
    EXPECT_FALSE(fs::exists(h.where.trashFolder()));

    // The Trash is npm's own share/Trash, and a folder cannot be renamed into its own subtree,
    // hence "Invalid argument". The pnpm store still moves after that failure, so 7 of the 107
    // bytes count as freed.
    const auto result = service.trashDeveloperCaches({{"npm cache", npm, 100}, {"pnpm store", pnpm, 7}});
    EXPECT_EQ(result.freed, 7u);
    EXPECT_EQ(result.failures, std::vector<std::string>{"npm cache: Invalid argument"});
    EXPECT_TRUE(fs::exists(npm));
    EXPECT_FALSE(fs::exists(pnpm));
    EXPECT_FALSE(fs::exists(h.where.trashFolder() + "/info/_cacache.trashinfo"));  // no info left for a failed move
}

}  // namespace
}  // namespace heltor
