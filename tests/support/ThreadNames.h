#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace heltor::testing {

// How many threads of process `pid` (this one by default) carry `name`, as `top -H` shows them.
inline int threadsNamed(const std::string& name, pid_t pid = ::getpid()) {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string shown;
        if (std::getline(comm, shown) && shown == name) ++count;
    }
    return count;
}

}  // namespace heltor::testing
