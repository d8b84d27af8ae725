#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Heltor/Platform/OpenFiles.h"
#include "Heltor/Services/Collectors/Collectors.h"

namespace heltor {

// The current user's password-database entry: login name and GECOS field.
struct UserAccount {
    std::string loginName;
    std::string gecos;
};

// The calls that only exist on the live system, so tests can supply their answers.
struct SystemInfoSources {
    std::function<std::optional<std::string>()> hostName;     // gethostname
    std::function<std::optional<UserAccount>()> userAccount;  // getpwuid_r(getuid())
    static SystemInfoSources live();
};

// The descriptive part of a reading: computer and user name, system version, model, uptime.
class SystemInfoMonitor final : public SystemInfoCollector {
public:
    static constexpr double kNamesMaxAge = 60;

    explicit SystemInfoMonitor(const PlatformContext& context, SystemInfoSources sources = SystemInfoSources::live());

    SystemInfoMetrics read() override;
    // Seconds since boot on CLOCK_BOOTTIME, so time asleep counts.
    double timeSinceBoot() override;

    // KEY=value lines as in /etc/os-release and /etc/machine-info: shell-style single and double
    // quotes and backslash escapes; comments and lines without "=" are skipped.
    static std::map<std::string, std::string> parseEnvironmentFile(std::string_view text);
    // PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), else NAME and VERSION_ID.
    static std::string osVersionText(const SysRoot& root);
    // PRETTY_HOSTNAME of /etc/machine-info; nothing when unset or empty.
    static std::optional<std::string> prettyHostName(const SysRoot& root);
    // The DMI vendor and product name, else the device-tree model. *absent tells whether both
    // files are simply missing (ENOENT), as opposed to unreadable or empty.
    static std::optional<std::string> readModelName(const SysRoot& root, bool* absent = nullptr);
    // The full name of the GECOS field, else the login name.
    static std::string fullUserName(const UserAccount& account);

private:
    struct Names {
        std::string host;
        std::string user;
        double at = 0;  // monotonic seconds
    };

    std::shared_ptr<const SysRoot> root_;
    std::shared_ptr<Clock> clock_;
    SystemInfoSources sources_;
    std::optional<std::string> cachedModelName_;
    std::optional<double> modelAbsentSince_;  // monotonic seconds of the last look that found neither source
    std::optional<std::string> osVersion_;
    double osVersionAt_ = 0;  // monotonic seconds
    std::optional<Names> cachedNames_;
};

}  // namespace heltor
