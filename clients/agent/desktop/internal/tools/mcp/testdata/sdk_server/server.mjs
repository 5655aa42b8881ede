// A streamable-HTTP MCP server on the TypeScript SDK, for the mcp client's
// tests: sessions kept in a map as the SDK's documentation sets them up, and
// tools that do what real servers do during a call (log, report progress,
// ask the client something, change the tool list), page their list, return
// many content items, fail, or run until they are cancelled.
//
// Usage: PORT=<port> node server.mjs (listens on 127.0.0.1 only).
import { randomUUID } from "node:crypto";
import express from "express";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import {
  CallToolRequestSchema,
  EmptyResultSchema,
  ListToolsRequestSchema,
  isInitializeRequest,
} from "@modelcontextprotocol/sdk/types.js";

const PAGE_SIZE = 2;
const objectSchema = { type: "object", properties: {} };
const tools = [
  { name: "chatty", description: "Logs, reports progress and pings the client before answering" },
  { name: "grow", description: "Adds the tool 'grown' and announces the new list" },
  { name: "several", description: "Answers with one content item of every kind" },
  { name: "fails", description: "Reports a tool error" },
  { name: "slow", description: "Works until it is cancelled" },
  { name: "status", description: "The ids of the calls of 'slow' started and cancelled" },
].map((tool) => ({ ...tool, inputSchema: objectSchema }));

// Across sessions, so a test can ask with a client of its own.
const started = [];
const cancelled = [];

const text = (t) => ({ type: "text", text: t });

async function callTool(request, extra) {
  switch (request.params.name) {
    case "chatty": {
      await extra.sendNotification({
        method: "notifications/message",
        params: { level: "info", logger: "chatty", data: "starting" },
      });
      await extra.sendNotification({
        method: "notifications/progress",
        params: { progressToken: "chatty", progress: 1, total: 2 },
      });
      await extra.sendRequest({ method: "ping" }, EmptyResultSchema);
      let refused = "nothing";
      try {
        await extra.sendRequest({ method: "test/unknown" }, EmptyResultSchema);
      } catch (e) {
        refused = String(e.code);
      }
      await extra.sendNotification({
        method: "notifications/message",
        params: { level: "info", logger: "chatty", data: "finishing" },
      });
      return { content: [text(`done; ping answered; test/unknown refused with ${refused}`)] };
    }
    case "grow":
      if (!tools.some((t) => t.name === "grown")) {
        tools.push({ name: "grown", description: "Added during a call", inputSchema: objectSchema });
      }
      await extra.sendNotification({ method: "notifications/tools/list_changed" });
      return { content: [text("grew")] };
    case "several":
      return {
        content: [
          text("part one"),
          { type: "image", mimeType: "image/png", data: "A".repeat(16384) },
          text("part two"),
          { type: "audio", mimeType: "audio/wav", data: "A".repeat(1334) + "==" },
          { type: "resource_link", uri: "file:///notes/a.md", name: "a.md" },
          {
            type: "resource",
            resource: { uri: "file:///b.txt", mimeType: "text/plain", text: "embedded text" },
          },
          {
            type: "resource",
            resource: { uri: "file:///c.bin", mimeType: "application/octet-stream", blob: "AAAA" },
          },
        ],
      };
    case "fails":
      return { isError: true, content: [text("bad input: 7"), text("try a smaller number")] };
    case "slow":
      started.push(extra.requestId);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, 120_000);
        extra.signal.addEventListener("abort", () => {
          clearTimeout(timer);
          cancelled.push(extra.requestId);
          resolve();
        });
      });
      return { content: [text("finished without being cancelled")] };
    case "status":
      return { content: [text(JSON.stringify({ started, cancelled }))] };
    default:
      return { isError: true, content: [text(`unknown tool ${request.params.name}`)] };
  }
}

function newServer() {
  const server = new Server(
    { name: "sdk-fixture", version: "1.0.0" },
    { capabilities: { tools: { listChanged: true }, logging: {} } },
  );
  // Pages of PAGE_SIZE tools; the cursor is the index of the next page's first.
  server.setRequestHandler(ListToolsRequestSchema, async (request) => {
    const start = Number(request.params?.cursor ?? 0);
    const page = tools.slice(start, start + PAGE_SIZE);
    const next = start + PAGE_SIZE;
    return next < tools.length ? { tools: page, nextCursor: String(next) } : { tools: page };
  });
  server.setRequestHandler(CallToolRequestSchema, callTool);
  return server;
}

const app = express();
app.use(express.json());
const transports = {};

app.post("/mcp", async (req, res) => {
  const sessionId = req.headers["mcp-session-id"];
  let transport;
  if (sessionId && transports[sessionId]) {
    transport = transports[sessionId];
  } else if (!sessionId && isInitializeRequest(req.body)) {
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      onsessioninitialized: (id) => {
        transports[id] = transport;
      },
    });
    transport.onclose = () => {
      if (transport.sessionId) delete transports[transport.sessionId];
    };
    await newServer().connect(transport);
  } else if (sessionId) {
    // A session this process does not know (it ended, or the server
    // restarted): 404, as the protocol asks, so the client starts anew.
    res.status(404).json({
      jsonrpc: "2.0",
      error: { code: -32001, message: "Session not found" },
      id: null,
    });
    return;
  } else {
    res.status(400).json({
      jsonrpc: "2.0",
      error: { code: -32000, message: "Bad Request: No valid session ID provided" },
      id: null,
    });
    return;
  }
  await transport.handleRequest(req, res, req.body);
});

const handleSessionRequest = async (req, res) => {
  const transport = transports[req.headers["mcp-session-id"]];
  if (!transport) {
    res.status(404).send("Session not found");
    return;
  }
  await transport.handleRequest(req, res);
};
app.get("/mcp", handleSessionRequest);
app.delete("/mcp", handleSessionRequest);

app.listen(Number(process.env.PORT), "127.0.0.1");
