#pragma once
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/ScopedEnvironment.h"

namespace heltor::testing {

// The desktop's opener as a test sets it: PATH is a folder of the test's own, holding a stand-in
// xdg-open that writes down what it was asked to open and exits with the status given (saying, on
// a failure, what xdg-open says); or, without a status, nothing at all, so no xdg-open is found
// (and none of the desktop's own openers Qt looks for).
class StandInOpener {
public:
    explicit StandInOpener(std::optional<int> exitStatus) {
        const std::string folder = dir_.path().toStdString();
        if (exitStatus) {
            std::ofstream(script()) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.asked\"\n"
                                    << (*exitStatus == 0 ? "" : "echo \"xdg-open: no method available for opening '$1'\" >&2\n")
                                    << "exit " << *exitStatus << "\n";
            QFile::setPermissions(QString::fromStdString(script()), QFile::ReadOwner | QFile::ExeOwner);
        }
        path_.emplace("PATH", folder.c_str());
    }

    // What the stand-in was last asked to open; empty before it ran (or without one).
    std::string asked() const {
        std::ifstream in(script() + ".asked");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string script() const { return dir_.path().toStdString() + "/xdg-open"; }

    QTemporaryDir dir_;
    std::optional<ScopedEnvironmentVariable> path_;
};

}  // namespace heltor::testing
