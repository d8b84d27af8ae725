/*
 * Runs the containers command through an in-process harness, with a ready-made snapshot in place
 * of a real engine, and compares the text, CSV and JSON it prints. The first test feeds one
 * snapshot to three harnesses, one for each output form, so that differences come from the form
 * alone. The second covers snapshots without containers, where the outcome depends on whether a
 * detail text or an engine name is set.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CommandLineHarness.h"
#include "Heltor/Services/CommandLine/CommandLineOutput.h"

using namespace heltor;
using nlohmann::json;

namespace {

// The id is built before name is moved from; the other order would read a moved-from string. With
// "db" the id becomes "abc123db".
DevContainer container(std::string name, std::string state, std::string status, std::string ports) {
    DevContainer c;
    c.id = "abc123" + name;
    c.name = std::move(name);
    c.image = "postgres:16";
    c.state = std::move(state);
    c.status = std::move(status);
    c.ports = std::move(ports);
    return c;
}

TEST(Containers, EveryOutputForm) {
    ContainerSnapshot s;
    s.engineName = "Docker";
    s.containers = {container("db", "running", "Up 2 hours", "0.0.0.0:5432->5432/tcp, :::5432->5432/tcp"),
                    container("old\x1B[1m", "exited", "Exited (0) 3 days ago", "")};
    // Figures go to the first container alone. The second keeps them unset, which must come out as
    // empty CSV fields and JSON nulls, not as zeros.
    s.containers[0].cpuPercent = 1.5;
    s.containers[0].memoryUsage = "12MiB / 1.9GiB";
    s.containers[0].memoryPercent = 0.62;

    CommandLineHarness text;
    text.containers = s;
    EXPECT_EQ(text.run({"containers"}), 0);
    // The escape byte in the second name must not reach the terminal: R stands in its place, while
    // the harmless "[1m" after it stays.
    EXPECT_EQ(text.out, "db\tUp 2 hours\nold" + R + "[1m\tExited (0) 3 days ago\n");

    CommandLineHarness csv;
    csv.containers = s;
    EXPECT_EQ(csv.run({"containers", "--csv"}), 0);
    // Columns are in alphabetical order. The ports value holds a comma and is therefore quoted;
    // the second row starts with a comma because its cpuPercent is empty.
    EXPECT_EQ(csv.out,
              "cpuPercent,id,image,memoryPercent,memoryUsage,name,ports,state,status\n"
              "1.5,abc123db,postgres:16,0.62,12MiB / 1.9GiB,db,\"0.0.0.0:5432->5432/tcp, :::5432->5432/tcp\","
              "running,Up 2 hours\n"
              ",abc123old" + R + "[1m,postgres:16,,,old" + R + "[1m,,exited,Exited (0) 3 days ago\n");

    CommandLineHarness js;
    js.containers = s;
    EXPECT_EQ(js.run({"containers", "--json"}), 0);
    const json doc = json::parse(js.out);
    EXPECT_EQ(doc.at("available"), true);
    EXPECT_EQ(doc.at("engine"), "Docker");
    EXPECT_TRUE(doc.at("detail").is_null());
    ASSERT_EQ(doc.at("containers").size(), 2u);
    // All nine keys are present even when values are missing, matching the nine CSV columns.
    EXPECT_EQ(doc.at("containers")[1].size(), 9u);
    EXPECT_TRUE(doc.at("containers")[1].at("memoryUsage").is_null());
}

TEST(Containers, NoEngineOrNoContainers) {
    const std::string hint = "Install Docker or Podman to see local containers here.";  // as a snapshot holds it
    ContainerSnapshot none;
    none.detail = hint;
    CommandLineHarness text;
    text.containers = none;
    EXPECT_EQ(text.run({"containers"}), 0);
    EXPECT_EQ(text.out, hint + "\n");

    CommandLineHarness js;
    js.containers = none;
    EXPECT_EQ(js.run({"containers", "--json"}), 0);
    EXPECT_EQ(js.out, "{\n  \"available\" : false,\n  \"containers\" : [],\n  \"detail\" : \"" +
                          hint + "\",\n  \"engine\" : null\n}\n");

    CommandLineHarness csv;
    csv.containers = none;
    EXPECT_EQ(csv.run({"containers", "--csv"}), 0);
    EXPECT_EQ(csv.out, "No data.\n");

    CommandLineHarness bare;
    // An engine without a detail text and without containers gets its own sentence instead of the
    // hint.
    bare.containers.engineName = "Podman";
    EXPECT_EQ(bare.run({"containers"}), 0);
    EXPECT_EQ(bare.out, "No containers found.\n");
}

}  // namespace
