"""Loopback stand-ins for the program's two peers: the education platform's
REST API and an OpenAI-compatible model gateway. Both speak the real wire
forms (the platform's {code, message, data} envelope; chat completions as a
server-sent event stream) and record every request they get."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

USERNAME = "xiaoming"
PASSWORD = "right-pass-7Q"
TOKEN = "tok-SECRET-4f9a1c77d2"
REFUSAL = "用户名或密码错误"


class Recorded:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body or b"null")


class _Server:
    """A threading HTTP server on 127.0.0.1, port chosen by the system."""

    def __init__(self, handle):
        owner = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                req = Recorded(self.command, self.path, dict(self.headers), body)
                with owner.lock:
                    owner.requests.append(req)
                    owner.changed.notify_all()
                handle(self, req)

            do_GET = do_POST = do_PUT = do_DELETE = _serve

        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.requests = []
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.httpd.server_address[1]

    def seen(self, predicate=lambda r: True):
        with self.lock:
            return [r for r in self.requests if predicate(r)]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _reply_json(handler, status, value):
    data = json.dumps(value, ensure_ascii=False).encode()
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json; charset=utf-8")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


class Platform(_Server):
    """The platform: sign-in, the user's profile and the account tool's read."""

    def __init__(self):
        super().__init__(self._handle)

    def _handle(self, h, req):
        path = req.path.split("?")[0]
        if path == "/api/v1/cli/login" and req.method == "POST":
            body = req.json() or {}
            if body.get("username") == USERNAME and body.get("password") == PASSWORD:
                return _reply_json(h, 200, {"code": 0, "message": "ok", "data": {
                    "token": TOKEN, "expiresAt": "2099-01-01T00:00:00Z",
                    "username": USERNAME, "email": "xm@example.com"}})
            return _reply_json(h, 200, {"code": 40101, "message": REFUSAL, "data": None})
        if path == "/api/v1/user":
            if h.headers.get("Authorization") != "Bearer " + TOKEN:
                return _reply_json(h, 401, {"code": 401, "message": "unauthorized", "data": None})
            return _reply_json(h, 200, {"code": 0, "message": "ok", "data": {
                "id": 7, "username": USERNAME, "email": "xm@example.com",
                "roles": [{"slug": "student"}]}})
        if path == "/api/mcp":
            return self._mcp(h, req)
        if path == "/api/v1/chapter/byId":
            return _reply_json(h, 200, {"code": 0, "message": "ok", "data": {
                "id": 5, "name": "Chapter-E", "syllabus": {"id": 3, "name": "Syllabus-E"}}})
        _reply_json(h, 404, {"code": 404, "message": "not found", "data": None})


    # The platform's tool endpoint: MCP over HTTP (JSON-RPC), one tool.
    TOOL = "study_summary"
    TOOL_RESULT = "Studied 42 minutes today-P"

    def _mcp(self, h, req):
        msg = req.json() or {}
        if "id" not in msg:  # a notification
            h.send_response(202)
            h.send_header("Content-Length", "0")
            h.end_headers()
            return
        method = msg.get("method")
        if method == "initialize":
            result = {"protocolVersion": msg["params"].get("protocolVersion", "2025-06-18"),
                      "capabilities": {"tools": {}},
                      "serverInfo": {"name": "platform", "version": "1"}}
        elif method == "tools/list":
            result = {"tools": [{"name": self.TOOL, "description": "The user's study summary.",
                                 "inputSchema": {"type": "object", "properties": {}}}]}
        elif method == "tools/call":
            result = {"content": [{"type": "text", "text": self.TOOL_RESULT}]}
        else:
            result = {}
        _reply_json(h, 200, {"jsonrpc": "2.0", "id": msg["id"], "result": result})


class Turn:
    """One scripted answer of the agent's model: a list of steps, each either
    tool calls or streamed text. A text step may hold its stream after its
    first piece until `release` is set (or the client goes away)."""

    def __init__(self, steps):
        self.steps = steps
        self.release = threading.Event()
        self.held = threading.Event()  # the held step's first piece went out
        self.aborted = threading.Event()  # the client closed the held stream


def calls(*pairs):
    return {"calls": [{"name": n, "arguments": json.dumps(a)} for n, a in pairs]}


def text(*pieces, hold=False):
    return {"text": list(pieces), "hold": hold}


class Gateway(_Server):
    """The model gateway. Requests that carry tools are the agent's turns: the
    one whose last user message holds a scripted key gets that script's steps,
    one step per model request of the turn. Every other request (titles,
    memory extraction) gets a short plain answer."""

    def __init__(self):
        self.scripts = {}  # key -> Turn
        self.progress = {}  # key -> next step index
        super().__init__(self._handle)

    def script(self, key, turn):
        with self.lock:
            self.scripts[key] = turn
            self.progress[key] = 0
        return turn

    def agent_requests(self):
        return [r for r in self.seen(lambda r: r.path.endswith("/chat/completions"))
                if "tools" in (r.json() or {})]

    def _handle(self, h, req):
        if not req.path.endswith("/chat/completions"):
            return _reply_json(h, 404, {"error": {"message": "not found"}})
        body = req.json() or {}
        step = None
        if "tools" in body:
            last_user = ""
            for m in body.get("messages", []):
                if m.get("role") == "user":
                    last_user = json.dumps(m.get("content"), ensure_ascii=False)
            with self.lock:
                for key, turn in self.scripts.items():
                    if key in last_user and self.progress[key] < len(turn.steps):
                        step = (turn, turn.steps[self.progress[key]])
                        self.progress[key] += 1
                        break
        if step is None:
            step = (None, text("好的。"))
        if not body.get("stream"):
            content = "".join(step[1].get("text", ["好的。"]))
            return _reply_json(h, 200, {"id": "c1", "object": "chat.completion", "choices": [
                {"index": 0, "message": {"role": "assistant", "content": content},
                 "finish_reason": "stop"}], "usage": {"prompt_tokens": 5, "completion_tokens": 2}})
        self._stream(h, *step)

    def _stream(self, h, turn, step):
        h.send_response(200)
        h.send_header("Content-Type", "text/event-stream")
        h.send_header("Cache-Control", "no-cache")
        h.send_header("Connection", "close")
        h.end_headers()
        h.close_connection = True

        def send(obj):
            data = obj if isinstance(obj, str) else json.dumps(obj, ensure_ascii=False)
            h.wfile.write(("data: %s\n\n" % data).encode())
            h.wfile.flush()

        def delta(d, finish=None):
            send({"id": "c1", "object": "chat.completion.chunk",
                  "choices": [{"index": 0, "delta": d, "finish_reason": finish}]})

        try:
            if "calls" in step:
                for i, c in enumerate(step["calls"]):
                    delta({"tool_calls": [{"index": i, "id": "call_%d_%s" % (i, c["name"]),
                                           "type": "function",
                                           "function": {"name": c["name"],
                                                        "arguments": c["arguments"]}}]})
                delta({}, "tool_calls")
            else:
                pieces = step["text"]
                delta({"role": "assistant", "content": pieces[0]})
                if step.get("hold"):
                    turn.held.set()
                    # Hold the stream open; a client that stops the turn
                    # closes it, which the next write finds.
                    while not turn.release.wait(0.2):
                        try:
                            h.wfile.write(b": keep-alive\n\n")
                            h.wfile.flush()
                        except OSError:
                            turn.aborted.set()
                            return
                for p in pieces[1:]:
                    delta({"content": p})
                delta({}, "stop")
            send({"id": "c1", "object": "chat.completion.chunk", "choices": [],
                  "usage": {"prompt_tokens": 12, "completion_tokens": 6, "total_tokens": 18}})
            send("[DONE]")
        except OSError:
            if turn:
                turn.aborted.set()
