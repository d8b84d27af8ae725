/*
 * Lays out a small file tree in a temporary directory and describes it to SystemMonitorLocator
 * through environment(). The constructor writes the files, and root() turns their absolute-looking
 * paths into real ones.
 */
#pragma once
#include <sys/stat.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "Heltor/Platform/SystemMonitorApp.h"

namespace heltor::testing {

// A tree of installed applications with, on request, a desktop's system monitor whose program
// writes the arguments it was started with to "launched" beside it.
struct MonitorFixture {
    // Deletes the tree when the fixture goes, so the fixture must outlive whatever still uses its
    // environment.
    QTemporaryDir dir;

    explicit MonitorFixture(bool installed) {
        write("/usr/share/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nCategories=Utility;\n");
        if (installed) {
            write("/usr/share/applications/org.example.Monitor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Example Monitor\nExec=example-monitor --show \"%c\" %U\n"
                  "Categories=GTK;System;Monitor;\n");
            // The arguments go to a temporary name that is then renamed, so a test waiting for
            // "launched" never reads it half written.
            write("/usr/bin/example-monitor",
                  "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/launched.tmp\"\n"
                  "mv \"$(dirname \"$0\")/launched.tmp\" \"$(dirname \"$0\")/launched\"\n",
                  0755);
        }
        write("/usr/bin/editor", "#!/bin/sh\n", 0755);
    }

    std::string root() const { return dir.path().toStdString(); }

    void write(const std::string& path, const std::string& text, mode_t mode = 0644) const {
        const std::string full = root() + path;
        std::string folder = full.substr(0, full.rfind('/'));
        std::string sofar;
        // mkdir makes one level at a time, so each parent comes first: "/usr", then "/usr/bin".
        // Folders that already exist just make the call fail, which is ignored.
        for (std::size_t i = 1; i <= folder.size(); ++i) {
            if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0755);
        }
        // The unnamed stream closes at the end of this statement, so the text is on file before
        // the mode changes.
        std::ofstream(full) << text;
        ::chmod(full.c_str(), mode);
    }

    SystemMonitorLocator::Environment environment() const {
        SystemMonitorLocator::Environment env;
        env.root = root();
        env.dirs = XDGDataDirs{"", {"/usr/share"}};
        env.criteria.searchPath = {"/usr/bin"};
        return env;
    }
};

}  // namespace heltor::testing
