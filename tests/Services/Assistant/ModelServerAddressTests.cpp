#include <gtest/gtest.h>

#include "Heltor/Services/Assistant/ModelServerAddress.h"

using namespace heltor;

TEST(ModelServerAddress, ReadsLoopbackAddresses) {
    struct Case { const char* url; ModelServerAddress address; };
    const Case cases[] = {
        {"http://127.0.0.1:8080", {"127.0.0.1", true, 8080, ""}},
        {" HTTP://LocalHost:11434/ \n", {"localhost", false, 11434, ""}},
        {"http://[::1]:8080/v1", {"::1", true, 8080, ""}},
        {"http://[::FFFF:127.0.0.1]:1/", {"::ffff:127.0.0.1", true, 1, ""}},
        {"http://127.9.8.7/llm/v1/", {"127.9.8.7", true, 80, "/llm"}},
        {"http://model-server.internal_1:65535/a/b", {"model-server.internal_1", false, 65535, "/a/b"}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseModelServerURL(c.url);
        ASSERT_TRUE(parsed.address.has_value()) << c.url << ": " << parsed.refusal;
        EXPECT_EQ(*parsed.address, c.address) << c.url;
    }
    EXPECT_EQ(parseModelServerURL("http://[::1]:8080").address->authority(), "[::1]:8080");
    EXPECT_EQ(parseModelServerURL("http://localhost").address->authority(), "localhost:80");
}

TEST(ModelServerAddress, RefusesEverythingElseBeforeAnyLookup) {
    for (const char* url : {
             "https://127.0.0.1:8080",            // TLS is the public getter's path, not this one
             "ftp://127.0.0.1/", "file:///tmp/socket", "127.0.0.1:8080", "",
             "http://user:secret@127.0.0.1:8080",  // user-info
             "http://@127.0.0.1:8080",
             "http://10.0.0.1:8080", "http://192.168.1.2", "http://0.0.0.0:8080", "http://[::2]:80", "http://[::]:80",
             "http://[::127.0.0.1]:80", "http://[fe80::1%25eth0]:80", "http://[::1", "http://[::1]x",
             "http://127.0.0.1:0", "http://127.0.0.1:65536", "http://127.0.0.1:", "http://127.0.0.1:80a",
             "http://127.0.0.1:000080", "http://:8080",
             "http://127.0.0.1:8080/?x=1", "http://127.0.0.1/#top", "http://127.0.0.1/a b", "http://127.0.0.1/a\\b",
             "http://2130706433", "http://127.1", "http://0x7f.1", "http://127.0.0.1.",  // names posing as numbers
             "http://local host", "http://localhost.", "http://.localhost", "http://a..b", "http://exa\xC3\xA9mple"}) {
        const auto parsed = parseModelServerURL(url);
        EXPECT_FALSE(parsed.address.has_value()) << url;
        EXPECT_FALSE(parsed.refusal.empty()) << url;
    }
}

TEST(ModelServerAddress, LoopbackAddresses) {
    for (const char* yes : {"127.0.0.1", "127.255.255.254", "127.0.0.0", "::1", "::ffff:127.0.0.1", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(isLoopbackAddress(yes)) << yes;
    }
    for (const char* no : {"10.0.0.1", "128.0.0.1", "0.0.0.0", "::", "::2", "::ffff:10.0.0.1", "::127.0.0.1",
                           "fe80::1", "127.1", "localhost", "", "127.0.0.1 "}) {
        EXPECT_FALSE(isLoopbackAddress(no)) << no;
    }
}

TEST(ModelServerAddress, ANameIsAcceptedOnlyWhenEveryAddressIsLoopback) {
    const std::map<std::string, std::vector<std::string>> names = {
        {"localhost", {"::1", "127.0.0.1"}},
        {"example.com", {"93.184.216.34"}},
        {"rebind.test", {"127.0.0.1", "10.0.0.1"}},
        {"nothing.test", {}},
    };
    std::vector<std::string> asked;
    const HostResolver stub = [&](const std::string& host, std::string& error) {
        asked.push_back(host);
        const auto found = names.find(host);
        if (found == names.end() || found->second.empty()) error = "not found";
        return found == names.end() ? std::vector<std::string>() : found->second;
    };
    const auto address = [](const char* url) { return *parseModelServerURL(url).address; };

    std::string error;
    EXPECT_EQ(loopbackAddressesOf(address("http://localhost:8080"), stub, error), (std::vector<std::string>{"::1", "127.0.0.1"}));
    for (const char* refused : {"http://example.com", "http://rebind.test:80", "http://nothing.test"}) {
        error.clear();
        EXPECT_TRUE(loopbackAddressesOf(address(refused), stub, error).empty()) << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    // A literal is checked as it stands, without a lookup.
    asked.clear();
    EXPECT_EQ(loopbackAddressesOf(address("http://127.0.0.5:1"), stub, error), std::vector<std::string>{"127.0.0.5"});
    EXPECT_EQ(loopbackAddressesOf(address("http://[::1]:1"), stub, error), std::vector<std::string>{"::1"});
    EXPECT_TRUE(asked.empty());
}
