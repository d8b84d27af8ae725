/*
 * Runs readRegularFile over a table of real paths in a temporary folder and compares both the
 * returned text and the error number for each row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "Heltor/Platform/AtomicFile.h"

using namespace heltor;

TEST(RegularFile, ReadsWholeAndRefusesWhatIsNotAFileOrTooLarge) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    // Returns the path so that a file can be made inside the table's own initialisers; the
    // temporary stream closes, and so flushes, before the path is returned.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(base + "/" + name, std::ios::binary) << text;
        return base + "/" + name;
    };
    const std::string fifo = base + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(base + "/folder");
    std::filesystem::create_symlink(write("target", "linked"), base + "/link");

    struct Row {
        std::string path;
        std::size_t cap;
        std::optional<std::string> text;
        int err;
    };
    // The cap is inclusive: 16 bytes are read whole, 17 give EFBIG. An empty file yields an empty
    // string, not nullopt, and the explicit length 3 keeps the NUL in "a\0b".
    const Row rows[] = {
        {write("small", std::string("a\0b", 3)), 16, std::string("a\0b", 3), 0},
        {write("empty", ""), 16, std::string(), 0},
        {write("exact", std::string(16, 'x')), 16, std::string(16, 'x'), 0},
        {write("over", std::string(17, 'x')), 16, std::nullopt, EFBIG},
        {base + "/link", 16, std::nullopt, ELOOP},  // our files are never links: one in their place is refused
        {base + "/missing", 16, std::nullopt, ENOENT},
        {base + "/folder", 16, std::nullopt, EINVAL},
        // A FIFO is refused at once instead of waiting for a writer.
        {fifo, 16, std::nullopt, EINVAL},
        {"/dev/zero", 16, std::nullopt, EINVAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        int err = 0;
        EXPECT_EQ(readRegularFile(row.path, row.cap, &err), row.text);
        EXPECT_EQ(err, row.err);
    }
}
