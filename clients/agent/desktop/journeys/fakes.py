"""Loopback stand-ins for the program's two peers: the education platform's
REST API and an OpenAI-compatible model gateway. Both speak the real wire
forms (the platform's {code, message, data} envelope and its MCP tool
endpoint; chat completions as a server-sent event stream) and record every
request they get."""

import json
import re
import threading
import time
import zlib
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
        try:
            return json.loads(self.body or b"null")
        except ValueError:
            return None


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

    def wait(self, what, found, limit):
        """found(requests) once it is true, for the requests recorded so far."""
        end = time.monotonic() + limit
        with self.lock:
            while True:
                got = found(list(self.requests))
                if got:
                    return got
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("waited %.0f s for %s, in vain" % (limit, what))
                self.changed.wait(left)

    def wait_seen(self, what, predicate, limit):
        """The recorded requests that match, once there is one."""
        return self.wait(what, lambda rs: [r for r in rs if predicate(r)], limit)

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


def _ok(handler, data):
    _reply_json(handler, 200, {"code": 0, "message": "ok", "data": data})


class Platform(_Server):
    """The platform: sign-in, the user's profile, the tool endpoint that says
    which of the program's platform tools the user may have, the REST calls
    of those tools, and the study coach's probe and answer."""

    # A platform tool of the program's own catalogue; the endpoint offers it,
    # and the program then calls its REST path itself.
    TOOL = "goal_list"
    TOOL_PATH = "/api/v1/goal/list"
    TOOL_RESULT = "grade-P-A-star"

    NUDGE_ID = "n_journey77"
    NUDGE_HEADLINE = "该复习细胞分裂了-K"
    NUDGE_SPOKEN = "今天的复习还没开始：先做细胞分裂这一节-K。"

    def __init__(self):
        self.nudge_due = threading.Event()
        self.failing = set()  # REST paths that answer HTTP 500
        # Cleared, the tool list waits to be answered: the program's start
        # after sign-in waits behind it, before the agent's stack starts.
        self.tools_open = threading.Event()
        self.tools_open.set()
        super().__init__(self._handle)

    def _handle(self, h, req):
        path = req.path.split("?")[0]
        if path == "/api/v1/cli/login" and req.method == "POST":
            body = req.json() or {}
            if body.get("username") == USERNAME and body.get("password") == PASSWORD:
                return _ok(h, {"token": TOKEN, "expiresAt": "2099-01-01T00:00:00Z",
                               "username": USERNAME, "email": "xm@example.com"})
            return _reply_json(h, 200, {"code": 40101, "message": REFUSAL, "data": None})
        if path == "/api/mcp":
            return self._mcp(h, req)
        if h.headers.get("Authorization") != "Bearer " + TOKEN:
            return _reply_json(h, 401, {"code": 401, "message": "unauthorized", "data": None})
        if path in self.failing:
            return _reply_json(h, 500, {"code": 500, "message": "internal error-P", "data": None})
        if path == "/api/v1/user":
            return _ok(h, {"id": 7, "username": USERNAME, "email": "xm@example.com",
                           "roles": [{"slug": "student"}]})
        if path == "/api/v1/chapter/byId":
            return _ok(h, {"id": 5, "name": "Chapter-E",
                           "syllabus": {"id": 3, "name": "Syllabus-E"}})
        if path == self.TOOL_PATH:
            return _ok(h, {"list": [{"id": 11, "syllabusId": 3, "status": "active",
                                     "targetGrade": self.TOOL_RESULT}], "total": 1})
        if path == "/api/v1/nudge/probe":
            if self.nudge_due.is_set():
                return _ok(h, {"due": True, "nudgeId": self.NUDGE_ID, "kind": "task_due",
                               "headline": self.NUDGE_HEADLINE, "spoken": self.NUDGE_SPOKEN,
                               "nextEligibleAt": "2099-01-01T00:00:00Z",
                               "task": {"id": 31, "title": "细胞分裂复习"}})
            return _ok(h, {"due": False, "suppressedReason": "all_done"})
        if path == "/api/v1/nudge/respond":
            return _ok(h, None)
        _reply_json(h, 404, {"code": 404, "message": "not found", "data": None})

    def nudge_answers(self):
        return [r.json() for r in self.seen(lambda r: r.path.startswith("/api/v1/nudge/respond"))]

    def _mcp(self, h, req):
        # The tool endpoint: MCP over HTTP (JSON-RPC).
        if req.path.split("token=", 1)[-1] != TOKEN:
            return _reply_json(h, 401, {"code": 401, "message": "unauthorized", "data": None})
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
            self.tools_open.wait(120)
            result = {"tools": [{"name": self.TOOL, "description": "The student's study goals.",
                                 "inputSchema": {"type": "object", "properties": {}}}]}
        else:
            return _reply_json(h, 200, {"jsonrpc": "2.0", "id": msg["id"], "error": {
                "code": -32601, "message": "method not found"}})
        _reply_json(h, 200, {"jsonrpc": "2.0", "id": msg["id"], "result": result})


class Turn:
    """One scripted answer of the agent's model: a list of steps, each either
    tool calls or streamed text. A step may also be a function of the
    request's body that returns one. A text step may hold its stream after
    its first piece until `release` is set (or the client goes away)."""

    def __init__(self, steps):
        self.steps = steps
        self.release = threading.Event()
        self.held = threading.Event()  # the held step's first piece went out
        self.aborted = threading.Event()  # the client closed the held stream


def calls(*pairs):
    return {"calls": [{"name": n, "arguments": json.dumps(a, ensure_ascii=False)}
                      for n, a in pairs]}


def text(*pieces, hold=False, cut=False, gated=False):
    """Streamed text; `cut` drops the connection after the first piece, with
    no finish, as a gateway that goes away mid-answer; `gated` answers only
    once the turn's `release` is set."""
    return {"text": list(pieces), "hold": hold, "cut": cut, "gated": gated}


def failure(status=500):
    """A request the gateway refuses with an HTTP error."""
    return {"status": status}


def tool_results(body):
    """The tool messages of a request, in order, each as text."""
    out = []
    for m in body.get("messages", []):
        if m.get("role") == "tool":
            c = m.get("content")
            out.append(c if isinstance(c, str) else json.dumps(c, ensure_ascii=False))
    return out


def last_json_block(text_):
    """The JSON object of the last fenced block in a text (what an answer
    sheet sends), or None."""
    blocks = re.findall(r"```(?:json)?\s*(\{.*?\})\s*```", text_, re.S)
    return json.loads(blocks[-1]) if blocks else None


class Gateway(_Server):
    """The model gateway. Streamed requests that carry tools are the agent's
    turns: the one whose last user message holds a scripted key gets that
    script's steps, one step per model request of the turn. The memory
    extraction (one tool it must call) is answered with no memories, every
    other request (titles) with a short plain answer."""

    def __init__(self, api_key):
        self.api_key = api_key
        self.scripts = {}  # key -> Turn
        self.progress = {}  # key -> next step index
        self.answers = {}  # key -> content of a plain (not streamed) answer
        self.calls_sent = 0
        super().__init__(self._handle)

    def script(self, key, turn):
        with self.lock:
            self.scripts[key] = turn
            self.progress[key] = 0
        return turn

    def answer(self, key, content):
        """Answers the plain requests (not streamed, such as a translation)
        whose last user message holds `key` with `content`."""
        with self.lock:
            self.answers[key] = content

    def plain_requests(self, key):
        """The plain requests whose last user message holds `key`."""
        return [r for r in self.seen(lambda r: r.path.endswith("/chat/completions"))
                if not (r.json() or {}).get("stream") and key in self.last_user(r.json())]

    @staticmethod
    def is_turn(r):
        body = r.json() or {}
        return r.path.endswith("/chat/completions") and "tools" in body and body.get("stream")

    def agent_requests(self):
        return self.seen(self.is_turn)

    def turn_requests(self, key):
        """The agent's requests of the turn whose last user message holds key."""
        return [r for r in self.agent_requests() if key in self.last_user(r.json())]

    def wait_turn_request(self, key, step, limit):
        """The request of step `step` (from 0) of the scripted turn `key`."""
        def found(requests):
            mine = [r for r in requests if self.is_turn(r) and key in self.last_user(r.json())]
            return mine[step] if len(mine) > step else None

        return self.wait("model request %d of %s" % (step, key), found, limit)

    @staticmethod
    def last_user(body):
        last = ""
        for m in (body or {}).get("messages", []):
            if m.get("role") == "user":
                c = m.get("content")
                last = c if isinstance(c, str) else json.dumps(c, ensure_ascii=False)
        return last

    def _handle(self, h, req):
        if h.headers.get("Authorization") != "Bearer " + self.api_key:
            return _reply_json(h, 401, {"error": {"message": "bad key", "type": "auth"}})
        if req.path.endswith("/embeddings"):
            return self._embed(h, req.json() or {})
        if not req.path.endswith("/chat/completions"):
            return _reply_json(h, 404, {"error": {"message": "not found"}})
        body = req.json() or {}
        if not body.get("stream"):
            return self._complete(h, body)
        step = None
        if "tools" in body:
            last_user = self.last_user(body)
            with self.lock:
                for key, turn in self.scripts.items():
                    if key in last_user and self.progress[key] < len(turn.steps):
                        step = (turn, turn.steps[self.progress[key]])
                        self.progress[key] += 1
                        break
        if step is None:
            step = (None, text("好的。"))
        if callable(step[1]):
            step = (step[0], step[1](body))
        if "status" in step[1]:
            return _reply_json(h, step[1]["status"], {"error": {
                "message": "gateway trouble-%d" % step[1]["status"], "type": "server_error"}})
        if step[1].get("gated"):
            step[0].release.wait()
        self._stream(h, *step)

    DIMENSION = 64

    def _embed(self, h, body):
        # Each word of a text adds to a place of the vector picked by its
        # hash, so texts that share words lie close, as with a real model.
        inputs = body.get("input")
        inputs = [inputs] if isinstance(inputs, str) else list(inputs or [])
        data = []
        for i, text_ in enumerate(inputs):
            vector = [0.0] * self.DIMENSION
            for word in re.findall(r"\w+", str(text_).lower()):
                vector[zlib.crc32(word.encode()) % self.DIMENSION] += 1.0
            norm = sum(v * v for v in vector) ** 0.5 or 1.0
            data.append({"object": "embedding", "index": i,
                         "embedding": [v / norm for v in vector]})
        _reply_json(h, 200, {"object": "list", "data": data, "model": body.get("model"),
                             "usage": {"prompt_tokens": 1, "total_tokens": 1}})

    def _complete(self, h, body):
        message = {"role": "assistant", "content": "好的。"}
        finish = "stop"
        if body.get("tool_choice") == "required" and len(body.get("tools") or []) == 1:
            # The memory extraction: nothing new to store.
            name = body["tools"][0]["function"]["name"]
            message = {"role": "assistant", "content": None, "tool_calls": [{
                "id": "call_x", "type": "function",
                "function": {"name": name, "arguments": json.dumps({"facts": []})}}]}
            finish = "tool_calls"
        else:
            last_user = self.last_user(body)
            with self.lock:
                scripted = next((c for k, c in self.answers.items() if k in last_user), None)
            if scripted is not None:
                message = {"role": "assistant", "content": scripted}
        _reply_json(h, 200, {"id": "c1", "object": "chat.completion", "model": body.get("model"),
                             "choices": [{"index": 0, "message": message,
                                          "finish_reason": finish}],
                             "usage": {"prompt_tokens": 5, "completion_tokens": 2}})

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
                    with self.lock:
                        self.calls_sent += 1
                        call_id = "call_%d_%s" % (self.calls_sent, c["name"])
                    delta({"tool_calls": [{"index": i, "id": call_id, "type": "function",
                        "function": {"name": c["name"], "arguments": c["arguments"]}}]})
                delta({}, "tool_calls")
            else:
                pieces = step["text"]
                delta({"role": "assistant", "content": pieces[0]})
                if step.get("cut"):
                    return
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
