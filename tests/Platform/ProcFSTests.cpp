/*
 * Checks the parsers for /proc text and the reader built on them. The parser tests feed literal
 * strings, and a refused input shows up as an empty optional. The reader tests first write files
 * and links into a FixtureTree, then put a ProcessReader on its root and open pids through
 * ProcessHandle. statLine feeds both halves, so its fixed field values are tied to the numbers
 * expected in the first test. The tests share no state.
 */
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <string>

#include "Heltor/Platform/ProcFS.h"
#include "Heltor/Platform/SystemPaths.h"
#include "support/ELFHeader.h"
#include "support/FixtureTree.h"

using namespace heltor;
using heltor::testing::elfHeader;
using heltor::testing::FixtureTree;

namespace {

// A stat line as the kernel writes it, around a chosen name.
std::string statLine(const std::string& pid, const std::string& comm, const std::string& flags = "4194304",
                     const std::string& utime = "250", const std::string& start = "98765") {
    // Fields are found by position after the name: state S, parent 1, later stime 50, 3 threads
    // and 300 resident pages. StatLines compares against these literals, so change both together.
    // The 18446744073709551615 is the largest unsigned 64-bit value and would overflow a signed
    // one.
    return pid + " (" + comm + ") S 1 100 100 0 -1 " + flags + " 11 0 2 0 " + utime +
           " 50 0 0 20 0 3 0 " + start + " 1048576 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0\n";
}

}  // namespace

TEST(ProcFS, StatLines) {
    struct Row {
        std::string text;
        std::optional<std::string> comm;  // nothing: the line is refused
    };
    // Stopping at the first ")" would read the second row as name "a" and state "b". Empty names
    // and bytes that are not UTF-8 are kept as they are. Refused are a line with too few fields,
    // one without parentheses, a pid that is no number, a negative utime and empty text.
    const Row rows[] = {
        {statLine("42", "bash"), "bash"},
        // The name runs to the last ")": any user can name a process like this.
        {statLine("42", "a) b\n(c) R 9"), "a) b\n(c) R 9"},
        {statLine("42", ""), ""},
        {statLine("42", "\xff\xfe"), "\xff\xfe"},
        {"42 (bash) S 1 100", std::nullopt},
        {"42 bash S 1 100 100 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 1 1", std::nullopt},
        {statLine("x", "bash"), std::nullopt},
        {statLine("42", "bash", "4194304", "-1"), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) {
        const auto s = parseProcStat(r.text);
        // Has to be an ASSERT: after a mismatch the lines below would dereference an empty
        // optional.
        ASSERT_EQ(s.has_value(), r.comm.has_value()) << r.text;
        if (!s) continue;
        EXPECT_EQ(s->comm, *r.comm);
        EXPECT_EQ(s->pid, 42);
        EXPECT_EQ(s->state, 'S');
        EXPECT_EQ(s->ppid, 1);
        EXPECT_EQ(s->utime, 250u);
        EXPECT_EQ(s->stime, 50u);
        EXPECT_EQ(s->startTicks, 98765u);
        EXPECT_EQ(s->threads, 3);
        EXPECT_EQ(s->residentPages, 300);
        EXPECT_FALSE(s->isKernelThread());
    }
    // The counterpart of the check in the loop, where the default flags 4194304 give an ordinary
    // process.
    EXPECT_TRUE(parseProcStat(statLine("2", "kthreadd", "2129984"))->isKernelThread());
}

TEST(ProcFS, StatusMemoryAndOwner) {
    // The second Uid value differs from the other three, so reading the wrong column would show.
    const auto s = parseProcStatus(
        "Name:\tfirefox\nUid:\t1000\t1001\t1000\t1000\nVmRSS:\t  400 kB\nRssAnon:\t  100 kB\n"
        "RssFile:\t  290 kB\nRssShmem:\t   10 kB\nVmSwap:\t   50 kB\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->effectiveUID, 1001u);  // the second value
    // 100 + 10 + 50 = 160 kB. The 290 kB of RssFile stay out, though VmRSS includes them: 100 +
    // 290 + 10 = 400.
    EXPECT_EQ(s->footprint(), 160u * 1024);  // anonymous + shared memory + swap, no file pages

    // Without those lines the resident size counts; a zombie has neither.
    EXPECT_EQ(parseProcStatus("Uid:\t0\t0\t0\t0\nVmRSS:\t 8 kB\n")->footprint(), 8u * 1024);
    // Missing memory lines mean a footprint of 0, not a refused text.
    EXPECT_EQ(parseProcStatus("Name:\tdefunct\nUid:\t0\t0\t0\t0\n")->footprint(), 0u);

    // The owner is required: without a Uid line, or with a single value and so no effective one,
    // nothing is returned even if memory lines are present.
    EXPECT_FALSE(parseProcStatus("Name:\tx\nVmRSS:\t 8 kB\n"));
    EXPECT_FALSE(parseProcStatus("Uid:\t1000\n"));
    EXPECT_FALSE(parseProcStatus(""));
}

TEST(ProcFS, IOCmdlineBootTimeAndLinks) {
    // rchar and wchar hold 9, so mistaking them for the read_bytes and write_bytes counters would
    // fail the checks.
    const auto io = parseProcIO("rchar: 9\nwchar: 9\nread_bytes: 4096\nwrite_bytes: 12288\ncancelled_write_bytes: 0\n");
    ASSERT_TRUE(io);
    EXPECT_EQ(io->readBytes, 4096u);
    EXPECT_EQ(io->writeBytes, 12288u);
    // Both counters must be present and numeric; one good value is not returned alone.
    EXPECT_FALSE(parseProcIO("read_bytes: 1\n"));
    EXPECT_FALSE(parseProcIO("read_bytes: x\nwrite_bytes: 1\n"));

    struct Row { std::string text; std::optional<std::string> argv0; };
    // The explicit lengths 39 and 3 keep the embedded NUL bytes, at which a plain C string would
    // end. The result stops at the first NUL or space, so later arguments such as the token do not
    // come back, and "sshd:" also loses its colon. An empty first argument gives nothing, even
    // with "x" after it.
    const Row rows[] = {
        {std::string("/usr/bin/python3\0script.py\0--token=abc\0", 39), "/usr/bin/python3"},
        {"sshd: alice [priv]", "sshd"},  // arguments joined into argv[0]
        {"/opt/app/bin/app --api-key=secret", "/opt/app/bin/app"},
        {std::string("\0x\0", 3), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(parseCmdlineArgv0(r.text), r.argv0);

    // The btime line is found by its label among the others; without it there is no value rather
    // than 0.
    EXPECT_EQ(parseBootTime("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
    EXPECT_FALSE(parseBootTime("cpu  1 2 3\n"));

    EXPECT_EQ(stripDeletedSuffix("/usr/bin/app (deleted)"), "/usr/bin/app");
    EXPECT_EQ(stripDeletedSuffix("/usr/bin/app"), "/usr/bin/app");
    // A text that is nothing but the suffix stays whole, so the result does not become empty.
    EXPECT_EQ(stripDeletedSuffix(" (deleted)"), " (deleted)");
    EXPECT_EQ(lastPathComponent("/usr/bin/app"), "app");
    EXPECT_EQ(lastPathComponent("app"), "app");
}

TEST(ProcFS, ArchitectureOnEachHost) {
    EXPECT_EQ(hostCPUFromMachine("aarch64"), HostCPU::arm64);
    EXPECT_EQ(hostCPUFromMachine("x86_64"), HostCPU::other);

    struct Row { HostCPU host; std::optional<std::string> exe; ExecutableArchitecture expected; };
    // On an arm64 host the file name decides: a known x86 translator means translated code, while
    // qemu-aarch64 runs arm64 code and counts as such. On the other host even box64 stays unknown.
    const Row rows[] = {
        {HostCPU::arm64, "/usr/bin/bash", ExecutableArchitecture::arm64},
        {HostCPU::arm64, "/usr/local/bin/box64", ExecutableArchitecture::x86Translated},
        {HostCPU::arm64, "/usr/bin/FEXInterpreter", ExecutableArchitecture::x86Translated},
        {HostCPU::arm64, "/mnt/rosetta/rosetta", ExecutableArchitecture::x86Translated},
        {HostCPU::arm64, "/usr/bin/qemu-x86_64-static", ExecutableArchitecture::x86Translated},
        {HostCPU::arm64, "/usr/bin/qemu-aarch64", ExecutableArchitecture::arm64},
        {HostCPU::arm64, std::nullopt, ExecutableArchitecture::unknown},  // unreadable: nothing known
        {HostCPU::other, "/usr/bin/bash", ExecutableArchitecture::unknown},
        {HostCPU::other, "/usr/local/bin/box64", ExecutableArchitecture::unknown},
    };
    for (const auto& r : rows) EXPECT_EQ(classifyExecutable(r.host, r.exe), r.expected) << r.exe.value_or("-");
    EXPECT_EQ(hostNativeArchitecture(HostCPU::arm64), ExecutableArchitecture::arm64);
    EXPECT_EQ(hostNativeArchitecture(HostCPU::other), ExecutableArchitecture::unknown);
}

TEST(ProcFS, TheMachineAnExecutableIsBuiltFor) {
    // An empty or unlisted machine name gives nothing instead of a guess.
    const std::pair<const char*, std::optional<uint16_t>> hosts[] = {
        {"x86_64", EM_X86_64}, {"i686", EM_386},     {"aarch64", EM_AARCH64}, {"armv7l", EM_ARM},
        {"riscv64", EM_RISCV}, {"ppc64le", EM_PPC64}, {"s390x", EM_S390},      {"loongarch64", EM_LOONGARCH},
        {"", std::nullopt},    {"vax", std::nullopt},
    };
    for (const auto& [machine, expected] : hosts) EXPECT_EQ(executableMachineForUname(machine), expected) << machine;

    for (const uint16_t m : {EM_X86_64, EM_AARCH64, EM_RISCV, EM_386}) EXPECT_EQ(parseELFMachine(elfHeader(m)), m);
    // The machine field takes bytes 18 and 19 of an ELF header, so a text of 19 bytes holds just
    // half of it.
    const std::string headers[] = {
        elfHeader(EM_X86_64, true),        // the other byte order does not run here
        elfHeader(EM_X86_64).substr(0, 19),  // cut short
        "#!/bin/sh\nexec server\n",
        "",
    };
    for (const auto& h : headers) EXPECT_FALSE(parseELFMachine(h));
    std::string noClass = elfHeader(EM_X86_64);
    // Byte 4 of an ELF header is its class, 32 or 64 bit; 0 is neither, so the header is refused
    // although its machine field is intact.
    noClass[4] = 0;
    EXPECT_FALSE(parseELFMachine(noClass));

    // Read through the process's exe link: on a fixture tree, the tree's file it names.
    FixtureTree tree;
    tree.write("/opt/a/server", elfHeader(EM_AARCH64));
    tree.write("/opt/a/run.sh", "#!/bin/sh\n");
    ::mkfifo(tree.path("/opt/a/pipe").c_str(), 0600);
    tree.link("/opt/a/latest", "server");
    // Covers a deleted suffix, a link to a link, a script, a pipe, a folder and a missing file.
    // The pipe has no writer, so an ordinary blocking open would hang the test here.
    const std::pair<const char*, std::optional<uint16_t>> links[] = {
        {"/opt/a/server (deleted)", EM_AARCH64},
        {"/opt/a/latest", EM_AARCH64},
        {"/opt/a/run.sh", std::nullopt},
        {"/opt/a/pipe", std::nullopt},  // not waited on
        {"/opt/a", std::nullopt},
        {"/opt/a/missing", std::nullopt},
    };
    int pid = 10;
    for (const auto& [target, expected] : links) {
        tree.write("/proc/" + std::to_string(pid) + "/stat", statLine(std::to_string(pid), "x"));
        tree.link("/proc/" + std::to_string(pid) + "/exe", target);
        // The host machine passed in is x86-64 while the fixture's executable is AArch64, so a
        // result taken from the host would not pass.
        const ProcessReader reader(tree.root(), HostCPU::other, 100, EM_X86_64);
        EXPECT_EQ(ProcessHandle(reader, pid).executableMachine(), expected) << target;
        ++pid;
    }
    tree.write("/proc/99/stat", statLine("99", "kthreadd"));  // no exe link at all
    const ProcessReader reader(tree.root(), HostCPU::other, 100, EM_X86_64);
    EXPECT_FALSE(ProcessHandle(reader, 99).executableMachine());
    EXPECT_EQ(reader.hostMachine(), EM_X86_64);
}

TEST(ProcFS, ReaderOnAFixtureTree) {
    FixtureTree tree;
    tree.write("/proc/stat", "cpu 1\nbtime 1600000000\n");
    tree.write("/proc/7/stat", statLine("7", "init"));
    tree.write("/proc/12/stat", statLine("12", "app"));
    tree.link("/proc/12/exe", "/opt/app/bin/app (deleted)");
    // "self" and "0x1" are not decimal pids, and listPIDs must leave them out, as it must the
    // plain file "stat".
    tree.write("/proc/self/stat", "");
    tree.write("/proc/0x1/stat", "");
    const ProcessReader reader(tree.root(), HostCPU::other, 100);

    // Numeric order: sorted as text, 12 would come before 7.
    EXPECT_EQ(reader.listPIDs(), (std::vector<int32_t>{7, 12}));
    EXPECT_EQ(reader.bootTime(), 1600000000u);
    EXPECT_EQ(reader.ticksPerSecond(), 100);

    std::string buffer;
    ProcFile kept;
    // Returns 0 or an errno value, and on success also hands over the open file in kept for later
    // reads.
    ASSERT_EQ(reader.read(12, "stat", buffer, &kept), 0);
    EXPECT_EQ(parseProcStat(buffer)->comm, "app");
    // A kept file reads the current text from its start each time.
    tree.write("/proc/12/stat", statLine("12", "renamed"));
    ASSERT_EQ(kept.read(buffer), 0);
    EXPECT_EQ(parseProcStat(buffer)->comm, "renamed");
    EXPECT_EQ(reader.read(12, "io", buffer), ENOENT);

    const ProcessHandle process(reader, 12);
    ASSERT_TRUE(process.isOpen());
    // The link text comes back raw; removing " (deleted)" is left to stripDeletedSuffix.
    EXPECT_EQ(process.readLink("exe"), "/opt/app/bin/app (deleted)");
    int err = 0;
    EXPECT_FALSE(process.readLink("cwd", &err));
    EXPECT_EQ(err, ENOENT);
    // A pid without a folder still gives a handle. It reports itself closed, and its reads return
    // ENOENT.
    const ProcessHandle gone(reader, 99);
    EXPECT_FALSE(gone.isOpen());
    EXPECT_EQ(gone.read("stat", buffer), ENOENT);
}

TEST(ProcFS, SystemPaths) {
    for (const char* p : {"/usr/bin/bash", "/usr/sbin/sshd", "/usr/lib/systemd/systemd", "/usr/libexec/x", "/bin/sh",
                          "/sbin/init", "/lib/x"}) {
        EXPECT_TRUE(isSystemPath(p)) << p;
    }
    // /usr/local is not a system folder, a folder's own path without anything below it does not
    // count, and case matters.
    for (const char* p : {"/opt/tools/bin/x", "/home/u/bin/x", "/usr/local/bin/x", "/usr/bin", "/Usr/bin/x", ""}) {
        EXPECT_FALSE(isSystemPath(p)) << p;
    }
    // Of those, the folders of the programs everyone runs.
    for (const char* p : {"/usr/bin/node", "/bin/sh"}) EXPECT_TRUE(isSharedProgramPath(p)) << p;
    // "/usr/binx/y" shows that the match ends at a slash, not in the middle of a folder name.
    for (const char* p : {"/usr/sbin/sshd", "/usr/lib/systemd/systemd", "/usr/libexec/x", "/sbin/init", "/lib/x",
                          "/usr/local/bin/x", "/usr/bin", "/usr/binx/y"}) {
        EXPECT_FALSE(isSharedProgramPath(p)) << p;
    }
}
