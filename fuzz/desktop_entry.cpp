// A .desktop file from the input (after a first NUL-ended piece, the locale): the entry reader
// takes any bytes, a name read is valid UTF-8, and the index built from the file as the only
// installed app finds it by its id.
#include "FuzzSupport.h"
#include "Heltor/Platform/DesktopEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::FileTree tree;
    static const bool setUp = [] {
        tree.put("/usr/bin/app", "");
        tree.put("/opt/app/bin/app", "");
        return true;
    }();
    (void)setUp;
    const auto parts = fuzz::split(fuzz::asText(data, size), 2);
    const auto entry = heltor::parseDesktopEntry(parts[1], parts[0]);
    if (entry) {
        FUZZ_CHECK(fuzz::isValidUTF8(entry->name));
        if (entry->exec) {
            if (const auto program = heltor::execProgram(*entry->exec)) {
                FUZZ_CHECK(!program->empty());
                (void)heltor::isLauncherOrInterpreter(*program);
            }
        }
    }
    tree.put("/usr/share/applications/org.example.App.desktop", parts[1]);
    const auto index = heltor::DesktopEntryIndex::build(heltor::SysRoot(tree.root()),
                                                        heltor::XDGDataDirs{"", {"/usr/share"}},
                                                        parts[0], {"/usr/bin"});
    FUZZ_CHECK((index->entry("org.example.App") != nullptr) == (entry && !entry->hidden));
    (void)index->appForExecutable("/opt/app/bin/app");
    (void)index->appForExecutable("/usr/bin/app");
    return 0;
}
