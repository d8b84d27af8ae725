/*
 * Checks how a LoginItem turns starting at login on and off through one autostart entry, a desktop
 * file under the configuration folder it is given. Each test builds a throwaway folder with a
 * program and a configuration path in it, acts through the item, and then looks at the disk with
 * its own reads. The status is expected to follow the file as it stands at that moment, so tests
 * rewrite the entry between calls on one item. The last test covers refusals, which must come with
 * a reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Heltor/Platform/DesktopEntries.h"
#include "Heltor/Platform/LoginItem.h"

using namespace heltor;

namespace {

// QTemporaryDir deletes its folder with the object, so a Folder must outlive every item and path
// made from it. Each test makes its own, and the first test makes one per loop pass, so no entry
// carries over.
struct Folder {
    QTemporaryDir dir;
    std::string path(const std::string& relative) const { return dir.path().toStdString() + "/" + relative; }

    // An executable file at `relative`, its folders made as needed.
    std::string program(const std::string& relative) const {
        const std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the permissions change.
        std::ofstream(p) << "#!/bin/sh\n";
        // A new file from a stream has no execute bit, so without this the program would not count
        // as one that can be started.
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p;
    }
    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative)) << text;
    }
    std::string read(const std::string& relative) const {
        std::ifstream f(path(relative));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

// Passed to each item and expected back as the last part of the entry's Exec line.
const std::vector<std::string> kArguments{"--launched-at-login"};

}  // namespace

TEST(LoginItem, RegisterWritesAnEntryThatStartsExactlyThisProgramAndUnregisterRemovesIt) {
    // Folders whose names a careless Exec line would split, expand or mistake for field codes.
    for (const std::string folder : {"bin", "My Apps", "it's \"quoted\"", "$HOME $(id) `date`", "100% %U %%",
                                     "back\\slash"}) {
        Folder f;
        // The odd folder name becomes part of the program's path, so it has to survive both Exec
        // quoting and desktop file escaping.
        const std::string program = f.program(folder + "/Vexlor");
        const LoginItem item({f.path("config"), program, kArguments});
        // At this point not even the configuration folder exists; that counts as not registered,
        // not as an error.
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered) << folder;

        EXPECT_EQ(item.registerItem(), std::nullopt) << folder;
        EXPECT_EQ(item.entryPath(), f.path("config/autostart/vexlor.desktop"));
        EXPECT_EQ(item.status(), LoginItemStatus::enabled) << folder;
        const auto entry = parseDesktopEntry(f.read("config/autostart/vexlor.desktop"), "");
        ASSERT_TRUE(entry && entry->exec) << folder;
        // Parsing the written line back must give exactly two arguments. With the folder "My
        // Apps", a missing quote would split the path at its space and give three.
        EXPECT_EQ(execArguments(*entry->exec), (std::vector<std::string>{program, "--launched-at-login"})) << folder;

        struct stat st {};
        ASSERT_EQ(::stat(item.entryPath().c_str(), &st), 0);
        // The mask can only be read by setting it, so it is set to 0 and put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The entry gets ordinary file permissions under the user's mask: 022 leaves 0644, 077
        // leaves 0600.
        EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

        EXPECT_EQ(item.unregisterItem(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        EXPECT_EQ(item.unregisterItem(), std::nullopt) << "an entry already gone is no failure";
    }
}

TEST(LoginItem, StatusFollowsWhatTheDesktopDidToTheEntry) {
    Folder f;
    const std::string program = f.program("bin/Vexlor");
    const LoginItem item({f.path("config"), program, kArguments});
    const std::string entry = "config/autostart/vexlor.desktop";
    // Built without the launch argument, yet the first row expects enabled: the status depends on
    // which program is started, not on its arguments.
    const std::string exec = "Exec=" + escapeDesktopValue(execLine({program})) + "\n";
    struct Row { std::string text; LoginItemStatus status; };
    // The order matters, as rows 1 and 3 are used again by index after the loop.
    const Row rows[] = {
        {"[Desktop Entry]\nType=Application\nName=Vexlor\n" + exec, LoginItemStatus::enabled},
        {"[Desktop Entry]\nType=Application\nName=Vexlor\nHidden=true\n" + exec, LoginItemStatus::requiresApproval},
        {"[Desktop Entry]\nHidden=true\n", LoginItemStatus::requiresApproval},
        {"[Desktop Entry]\nType=Application\nName=Vexlor\nX-GNOME-Autostart-enabled=false\n" + exec,
         LoginItemStatus::requiresApproval},
        // An entry left by a copy of Vexlor in another folder does not start this one.
        {"[Desktop Entry]\nType=Application\nName=Vexlor\nExec=/elsewhere/Vexlor --launched-at-login\n",
         LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nType=Application\nName=Vexlor\n", LoginItemStatus::notRegistered},
        {"not a desktop entry", LoginItemStatus::notRegistered},
    };
    for (const auto& r : rows) {
        f.write(entry, r.text);
        EXPECT_EQ(item.status(), r.status) << r.text;
    }
    // Turning it off removes a disabled entry too.
    f.write(entry, rows[1].text);
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // Turning it on again replaces an entry the desktop disabled with one that runs.
    f.write(entry, rows[3].text);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST(LoginItem, FailuresAreReportedAndChangeNothing) {
    Folder f;
    const std::string program = f.program("bin/Vexlor");

    // No program beside the application: nothing can be registered.
    const LoginItem missing({f.path("config"), f.path("bin/NotThere"), kArguments});
    // A missing program is told apart from a missing entry, which would give notRegistered.
    EXPECT_EQ(missing.status(), LoginItemStatus::notFound);
    const auto why = missing.registerItem();
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("NotThere"), std::string::npos) << *why;
    EXPECT_FALSE(std::filesystem::exists(f.path("config/autostart/vexlor.desktop")));

    // The autostart folder cannot be made: a file stands where it would go.
    f.write("blocked", "a file, not a folder");
    // The configuration path is itself a regular file, so no autostart folder can be created below
    // it.
    const LoginItem blocked({f.path("blocked"), program, kArguments});
    const auto error = blocked.registerItem();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);

    // A FIFO in the entry's place is not waited on.
    std::filesystem::create_directories(f.path("fifo/autostart"));
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open in status()
    // would hang this test.
    ASSERT_EQ(::mkfifo(f.path("fifo/autostart/vexlor.desktop").c_str(), 0600), 0);
    EXPECT_EQ(LoginItem({f.path("fifo"), program, kArguments}).status(), LoginItemStatus::notRegistered);
}
