/*
 * Runs SystemInfoMonitor against a temporary file tree instead of the real root, so every name,
 * version and model text comes from files the test controls. A TestContext supplies a clock that
 * moves only when told, and CountingSources supplies the kernel host name and the user account
 * while counting how often each is asked for. The tests cover three things: which source wins for
 * each field, how the text in it is cleaned, and how long a value is kept before it is looked up
 * again.
 */
#include <gtest/gtest.h>

#include "Heltor/Services/Collectors/SystemInfoMonitor.h"
#include "NetdiskTestSupport.h"
#include "support/LogCapture.h"

using namespace heltor;
using namespace heltor::testing;

namespace {

// Fields may be changed between readings: the callbacks look at them at each call, so a monitor
// already built sees the new value the next time it asks.
struct CountingSources {
    int hostCalls = 0;
    int userCalls = 0;
    std::optional<std::string> host = "ada-laptop";
    std::optional<UserAccount> account = UserAccount{"ada", "Ada Lovelace,,,"};
    // Both callbacks capture this object by pointer, so it has to outlive each monitor made from
    // them.
    SystemInfoSources make() {
        return {[this] { ++hostCalls; return host; }, [this] { ++userCalls; return account; }};
    }
};

}  // namespace

TEST(SystemInfoMonitor, ReadsNamesVersionModelAndUptime) {
    FixtureTree tree("netdisk/sysinfo");
    TestContext t;
    t.clock->setBoot(98765.5);
    CountingSources sources;
    SystemInfoMonitor monitor(t.context(tree), sources.make());
    const auto m = monitor.read();
    // This name comes from /etc/machine-info, quotes and apostrophe intact; the source's
    // "ada-laptop" loses to it.
    EXPECT_EQ(m.hostname, R"(Ada's "Work" Laptop)");
    EXPECT_EQ(m.username, "Ada Lovelace");
    EXPECT_EQ(m.osVersion, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(m.modelName, "Dell Inc. XPS 13 9310");
    EXPECT_DOUBLE_EQ(m.uptime, 98765.5);
    EXPECT_DOUBLE_EQ(monitor.timeSinceBoot(), 98765.5);

    // Without a pretty name the kernel's host name is used.
    tree.remove("/etc/machine-info");
    // A second monitor is needed because the first keeps its names for a minute and would still
    // give the pretty one.
    SystemInfoMonitor plain(t.context(tree), sources.make());
    EXPECT_EQ(plain.read().hostname, "ada-laptop");
}

TEST(SystemInfoMonitor, EnvironmentFileQuotingAndEscapes) {
    const auto v = SystemInfoMonitor::parseEnvironmentFile(
        "# comment=ignored\n"
        "\n"
        "PRETTY_NAME=\"Distro \\\"Edge\\\" \\$HOME \\\\ \\n\"\n"
        "SINGLE='it''s \"raw\" \\n'\n"
        "BARE=a\\ b\n"
        "EMPTY=\n"
        "NO_EQUALS\n"
        "  SPACED=\"x\"  \r\n"
        "REPEATED=1\n"
        "REPEATED=2");
    // In double quotes a backslash is dropped before a quote, a dollar sign or another backslash,
    // but \n stays two characters. Single quotes keep everything, and adjoining pieces join, so
    // 'it''s' starts as its. Comments and lines without an equals sign vanish, an empty value is
    // kept as an empty string, and the last duplicate wins.
    const std::map<std::string, std::string> expected = {
        {"PRETTY_NAME", R"(Distro "Edge" $HOME \ \n)"},
        {"SINGLE", R"(its "raw" \n)"},
        {"BARE", "a b"},
        {"EMPTY", ""},
        {"SPACED", "x"},
        {"REPEATED", "2"},
    };
    EXPECT_EQ(v, expected);
}

TEST(SystemInfoMonitor, VersionTextFallbacks) {
    // An absent optional means the file is not created at all, which differs from a file whose
    // PRETTY_NAME is empty: the latter falls back to NAME and VERSION_ID, as in "Arch Linux
    // rolling".
    struct Case {
        const char* what;
        std::optional<std::string> etc;
        std::optional<std::string> usrLib;
        std::string expected;
    };
    const Case cases[] = {
        {"pretty name", "PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n", std::nullopt,
         "Fedora Linux 40 (Workstation Edition)"},
        {"name and version", "NAME=\"Arch Linux\"\nVERSION_ID=rolling\nPRETTY_NAME=\"\"\n", std::nullopt,
         "Arch Linux rolling"},
        {"name only", "NAME=Gentoo\n", std::nullopt, "Gentoo"},
        {"/usr/lib copy", std::nullopt, "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\n", "Ubuntu 24.04 LTS"},
        {"/etc wins", "PRETTY_NAME=Alpine\n", "PRETTY_NAME=Other\n", "Alpine"},
        {"nothing", std::nullopt, std::nullopt, "Linux"},
        {"invalid UTF-8", "PRETTY_NAME=\"Bad \xff\"\n", std::nullopt, "Bad \xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case keeps one case's os-release from answering for the next.
        FixtureTree tree;
        if (c.etc) tree.write("/etc/os-release", *c.etc);
        if (c.usrLib) tree.write("/usr/lib/os-release", *c.usrLib);
        EXPECT_EQ(SystemInfoMonitor::osVersionText(*tree.root()), c.expected);
    }
}

// The account's comment field is cut at the first comma and trimmed. If nothing is left, as with
// ",,,", the login name is used.
TEST(SystemInfoMonitor, FullUserName) {
    EXPECT_EQ(SystemInfoMonitor::fullUserName({"ada", "Ada Lovelace,Room 1,,"}), "Ada Lovelace");
    EXPECT_EQ(SystemInfoMonitor::fullUserName({"ada", " Ada "}), "Ada");
    EXPECT_EQ(SystemInfoMonitor::fullUserName({"ada", ",,,"}), "ada");
    EXPECT_EQ(SystemInfoMonitor::fullUserName({"ada", ""}), "ada");
}

TEST(SystemInfoMonitor, NamesReadAgainOnlyAfterAMinute) {
    FixtureTree tree("netdisk/sysinfo");
    TestContext t;
    CountingSources sources;
    // With the pretty name gone, the host name has to come from the counted callback.
    tree.remove("/etc/machine-info");
    SystemInfoMonitor monitor(t.context(tree), sources.make());
    EXPECT_EQ(monitor.read().hostname, "ada-laptop");

    // All three sources change at once, so a stale answer below can only come from the monitor's
    // kept values.
    sources.host = "renamed";
    sources.account = UserAccount{"ada", "Ada King"};
    tree.write("/etc/machine-info", "PRETTY_HOSTNAME=Pretty\n");
    t.clock->advance(30);
    auto m = monitor.read();
    EXPECT_EQ(m.hostname, "ada-laptop");
    EXPECT_EQ(m.username, "Ada Lovelace");
    t.clock->advance(30);
    EXPECT_EQ(monitor.read().hostname, "ada-laptop") << "exactly 60 s is not yet stale";
    EXPECT_EQ(sources.hostCalls, 1);
    EXPECT_EQ(sources.userCalls, 1);

    // 61 seconds after the first lookup both names are read again, and the new machine-info file
    // now wins over "renamed".
    t.clock->advance(1);
    m = monitor.read();
    EXPECT_EQ(m.hostname, "Pretty");
    EXPECT_EQ(m.username, "Ada King");
    EXPECT_EQ(sources.userCalls, 2);
}

TEST(SystemInfoMonitor, ModelFallbackAndRetry) {
    FixtureTree tree;
    TestContext t;
    LogCapture log;
    CountingSources sources;
    SystemInfoMonitor monitor(t.context(tree), sources.make());
    EXPECT_EQ(monitor.read().modelName, "Computer");
    EXPECT_EQ(monitor.read().modelName, "Computer");
    // A new monitor on the same empty tree shows that the message is not repeated for each
    // instance.
    SystemInfoMonitor another(t.context(tree), sources.make());
    EXPECT_EQ(another.read().modelName, "Computer");
    // Neither DMI nor a device tree (a virtual machine, a container) is no failure.
    ASSERT_EQ(log.records().size(), 1u) << "said once per process";
    EXPECT_EQ(log.records()[0].level, LogLevel::debug);

    // Absent sources are looked at again after a minute; found, the model is kept.
    tree.write("/sys/firmware/devicetree/base/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    // The new file is not seen yet, because the earlier miss is itself remembered.
    EXPECT_EQ(monitor.read().modelName, "Computer");
    // Exactly 60 seconds is enough here, unlike for the names, which are still kept at that age.
    t.clock->advance(60);
    // The 31 bytes written include a closing NUL, which must not end up in the name.
    EXPECT_EQ(monitor.read().modelName, "Raspberry Pi 4 Model B Rev 1.4");
    tree.remove("/sys/firmware");
    EXPECT_EQ(monitor.read().modelName, "Raspberry Pi 4 Model B Rev 1.4");

    // There but unreadable (here a folder where the file should be), or empty: an error at each reading.
    for (const bool emptyFile : {false, true}) {
        FixtureTree broken;
        if (emptyFile) broken.write("/sys/class/dmi/id/product_name", "\n");
        else std::filesystem::create_directories(broken.path("/sys/class/dmi/id/product_name"));
        log.clear();
        SystemInfoMonitor failing(t.context(broken), sources.make());
        EXPECT_EQ(failing.read().modelName, "Computer");
        EXPECT_EQ(failing.read().modelName, "Computer");
        // Two readings without any clock movement give two errors, so this kind of failure is
        // neither remembered for a minute nor reported just once.
        EXPECT_EQ(log.errors("systemInfo"),
                  std::vector<std::string>(2, "/sys/class/dmi/id/product_name and /sys/firmware/devicetree/base/model "
                                              "returned no data"));
    }

    struct Case {
        const char* vendor;
        const char* product;
        std::optional<std::string> expected;
    };
    // The vendor is put in front unless the product already begins with it, and a missing vendor
    // file is simply left out. A blank product gives no model even when a vendor is known.
    for (const Case& c : {Case{"LENOVO", "20XW00GUGE", "LENOVO 20XW00GUGE"},
                          Case{"Framework", "Framework Laptop 13", "Framework Laptop 13"},
                          Case{nullptr, "Standard PC (Q35 + ICH9, 2009)", "Standard PC (Q35 + ICH9, 2009)"},
                          Case{"QEMU", "  \n", std::nullopt}}) {
        FixtureTree dmi;
        if (c.vendor) dmi.write("/sys/class/dmi/id/sys_vendor", std::string(c.vendor) + "\n");
        dmi.write("/sys/class/dmi/id/product_name", std::string(c.product) + "\n");
        EXPECT_EQ(SystemInfoMonitor::readModelName(*dmi.root()), c.expected) << c.product;
    }
}
