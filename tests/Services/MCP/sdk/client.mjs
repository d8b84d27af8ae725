// The official MCP client against `Vexlor --mcp` over stdio: connect, list the six tools,
// call each one. Exits non-zero with a message on the first thing that is wrong.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const vexlor = process.argv[2];
const expected = ["get_system_metrics", "list_apps", "list_developer_projects", "list_agent_sessions",
                  "list_containers", "list_open_ports"];

function fail(message) {
  console.error("MCP SDK client: " + message);
  process.exit(1);
}

const transport = new StdioClientTransport({ command: vexlor, args: ["--mcp"], stderr: "ignore" });
const client = new Client({ name: "vexlor-test", version: "1.0.0" });
const timer = setTimeout(() => fail("timed out"), 60000);
try {
  await client.connect(transport);
  const info = client.getServerVersion();
  if (info?.name !== "vexlor") fail("server name " + JSON.stringify(info));
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  if (JSON.stringify(names) !== JSON.stringify(expected)) fail("tools " + JSON.stringify(names));
  for (const name of expected) {
    const args = name === "list_apps" ? { limit: 3 } : {};
    const result = await client.callTool({ name, arguments: args });
    if (result.isError) fail(name + " reported an error");
    if (result.content?.length !== 1 || result.content[0].type !== "text") fail(name + " content " + JSON.stringify(result.content));
    JSON.parse(result.content[0].text);
  }
  await client.ping();
  await client.close();
} catch (error) {
  fail(String(error?.stack ?? error));
}
clearTimeout(timer);
console.log("MCP SDK client: connected, listed and called the six tools");
