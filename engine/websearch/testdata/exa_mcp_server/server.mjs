// A loopback MCP server offering the tool "web_search_exa", for the Exa
// provider's tests: streamable HTTP in stateless mode (a tools/call is
// answered without an initialisation step), replies as server-sent events
// or, with --json, as plain JSON. Every call's arguments are recorded and
// served back on GET /calls. Prints "listening <port>" once ready.
//
// The tool answers in the JSON result form, or in the "Title:" block form
// when the query contains the word "blocks".
import http from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { z } from "zod";

const jsonResponse = process.argv.includes("--json");
const calls = [];

const jsonForm = JSON.stringify({
  results: [
    {
      title: "Cell walls",
      url: "https://bio.example/cells",
      text: "full page text",
      highlights: ["Cellulose fibres", "give strength"],
    },
    { title: "", url: "https://plants.example/x", text: "plant text", highlights: [] },
  ],
});

const blockForm =
  "Title: Cell walls\nURL: https://bio.example/cells\nHighlights:\nCellulose fibres give strength.\n---\n" +
  "Title: \nURL: https://plants.example/x\nText: plant text\n";

function newServer() {
  const server = new McpServer({ name: "exa-fixture", version: "1.0.0" });
  server.tool(
    "web_search_exa",
    { query: z.string(), numResults: z.number().int().optional() },
    async (args) => {
      calls.push(args);
      const text = args.query.includes("blocks") ? blockForm : jsonForm;
      return { content: [{ type: "text", text }] };
    },
  );
  return server;
}

const httpServer = http.createServer(async (req, res) => {
  if (req.method === "GET" && req.url === "/calls") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify(calls));
    return;
  }
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  let body;
  try {
    body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
  } catch {
    res.writeHead(400).end();
    return;
  }
  const server = newServer();
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: undefined,
    enableJsonResponse: jsonResponse,
  });
  res.on("close", () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(req, res, body);
});

httpServer.listen(0, "127.0.0.1", () => {
  process.stdout.write(`listening ${httpServer.address().port}\n`);
});
process.on("SIGTERM", () => process.exit(0));
