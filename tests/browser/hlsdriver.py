#!/usr/bin/python3
"""Plays an HLS stream in headless Chromium through hls.js and prints one JSON line of what the
page saw: whether playback reached the end, the duration the media element reported, and every
error hls.js or the element raised.

    hlsdriver.py --url https://127.0.0.1:PORT/hls/index.m3u8?v=aac --token T \
                 --modules BUILD/tests/browser/node_modules [--expect-duration 7.3]

The page (hlsplay.html) and hls.js are served over plain http on the loopback interface; the
stream comes from the https URL given, with the token in an Authorization header. Chromium runs
with web security off, so neither a CORS answer nor a trusted certificate is needed.

Exit status: 0 pass, 1 fail, 77 when Chromium or hls.js is missing. Chromium and everything it
started are killed before the driver returns, whatever happened.
"""

import argparse
import asyncio
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


class Stopped(Exception):
    """Raised from a signal handler, so that the clean-up below still runs."""


def page_server(modules):
    """A loopback http server for the page and hls.js only."""
    files = {
        "/hlsplay.html": (os.path.join(HERE, "hlsplay.html"), "text/html; charset=utf-8"),
        "/hls.min.js": (os.path.join(modules, "hls.js", "dist", "hls.min.js"), "text/javascript"),
    }

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            entry = files.get(urllib.parse.urlsplit(self.path).path)
            if entry is None:
                self.send_error(404)
                return
            with open(entry[0], "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", entry[1])
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def descendants(root):
    """Every live process under root, found through /proc's parent links."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                # The command name may hold spaces and brackets: the fields start after the last ')'.
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def naming(text):
    """Every process whose command line holds text."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                if text.encode() in f.read():
                    found.append(int(name))
        except OSError:
            continue
    return found


def kill_tree(proc, profile):
    if proc is None:
        return
    # Children first gathered, while their parent still links them; then their groups, since
    # Chromium's browser process leads a group of its own under Debian's wrapper script. Crash
    # handlers leave both the tree and the group, but name the profile's folder, as every
    # process of this run does.
    pids = set(descendants(proc.pid)) | set(naming(profile))
    pids.discard(os.getpid())
    groups = {proc.pid}
    for pid in pids:
        try:
            groups.add(os.getpgid(pid))
        except OSError:
            pass
    groups.discard(os.getpgrp())
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    for group in groups:
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    # Reparented children die a moment later; the caller may count processes as soon as we return.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(alive(pid) for pid in pids):
        time.sleep(0.05)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def start_chromium(chromium, profile, log):
    # A home of its own inside the profile: nothing lands in the user's, and every process of
    # this browser names the profile on its command line.
    home = os.path.join(profile, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    args = [
        chromium, "--headless", "--ignore-certificate-errors", "--disable-web-security",
        "--user-data-dir=" + profile, "--autoplay-policy=no-user-gesture-required",
        "--remote-debugging-port=0",
        # This machine's network is closed: Chromium's own background calls would only fail.
        "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-default-apps",
        "--disable-breakpad",
        "--disable-features=MediaRouter,OptimizationHints",
        "about:blank",
    ]
    # Chromium's sandbox refuses to start as root; users never run the tests as root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                            start_new_session=True)


def devtools_endpoint(profile, proc, deadline):
    path = os.path.join(profile, "DevToolsActivePort")
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"chromium exited with status {proc.returncode} before it listened")
        try:
            with open(path) as f:
                lines = f.read().split("\n")
            if len(lines) >= 2 and lines[0].strip().isdigit() and lines[1].strip():
                return f"ws://127.0.0.1:{lines[0].strip()}{lines[1].strip()}"
        except OSError:
            pass
        time.sleep(0.1)
    raise RuntimeError("chromium wrote no DevToolsActivePort in time")


class Cdp:
    """The DevTools protocol over one browser connection, with flattened page sessions."""

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0
        self.pending = {}
        self.reader = asyncio.ensure_future(self._read())

    async def _read(self):
        try:
            async for text in self.ws:
                message = json.loads(text)
                future = self.pending.pop(message.get("id"), None)
                if future is not None and not future.done():
                    future.set_result(message)
        except websockets.ConnectionClosed:
            pass
        for future in self.pending.values():
            if not future.done():
                future.set_exception(RuntimeError("the DevTools connection closed"))

    async def call(self, method, params=None, session=None, timeout=20):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        future = asyncio.get_running_loop().create_future()
        self.pending[self.next_id] = future
        await self.ws.send(json.dumps(message))
        try:
            reply = await asyncio.wait_for(future, timeout)
        except asyncio.TimeoutError:
            raise RuntimeError(f"the browser did not answer {method} within {timeout} s") from None
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})


async def watch(endpoint, page_url, deadline, poll):
    """The page's last state, polled until it is done or the deadline passes."""
    async with websockets.connect(endpoint, max_size=None, open_timeout=20, close_timeout=2) as ws:
        cdp = Cdp(ws)
        target = await cdp.call("Target.createTarget", {"url": "about:blank"})
        attached = await cdp.call("Target.attachToTarget",
                                  {"targetId": target["targetId"], "flatten": True})
        session = attached["sessionId"]
        await cdp.call("Page.navigate", {"url": page_url}, session)
        state, timed_out = None, True
        while time.monotonic() < deadline:
            result = await cdp.call("Runtime.evaluate",
                                    {"expression": "JSON.stringify(window.hlsState || null)",
                                     "returnByValue": True}, session)
            value = result.get("result", {}).get("value")
            if value and value != "null":
                state = json.loads(value)
                if state.get("done"):
                    timed_out = False
                    break
            await asyncio.sleep(poll)
        # A browser that closes itself reaps its own children; kill_tree is the backstop.
        try:
            await cdp.call("Browser.close", timeout=5)
        except (RuntimeError, websockets.ConnectionClosed):
            pass
        return state, timed_out


def judge(state, timed_out, expected, tolerance, timeout):
    """The verdict and its reason from the page's state."""
    if state is None:
        return "fail", "the page never set its state"
    if state.get("errors"):
        return "fail", "the page reported: " + "; ".join(state["errors"])
    if timed_out or not state.get("ended"):
        return "fail", (f"playback did not reach the end within {timeout:g} s "
                        f"(phase {state.get('phase')}, at {state.get('currentTime')} s)")
    duration = state.get("duration")
    if expected is not None:
        if duration is None or abs(duration - expected) > tolerance:
            return "fail", f"duration {duration} s is not within {tolerance:g} s of {expected:g} s"
    return "pass", "played to the end"


def tail(path, lines=8):
    try:
        with open(path, errors="replace") as f:
            # Without a session bus Chromium complains at every start; that is never the cause.
            kept = [line for line in f.read().splitlines() if line.strip() and "dbus" not in line]
        return " | ".join(kept[-lines:])
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--url", required=True, help="the stream's master or media playlist")
    parser.add_argument("--token", default="", help="sent as 'Authorization: Bearer TOKEN'")
    parser.add_argument("--modules", default=os.path.join(HERE, "node_modules"),
                        help="the node_modules folder that holds hls.js")
    parser.add_argument("--expect-duration", type=float, help="the track's length in seconds")
    parser.add_argument("--tolerance", type=float, default=0.1)
    parser.add_argument("--timeout", type=float, default=90, help="seconds for the whole playback")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--workdir", help="where Chromium's profile goes (a fresh folder inside)")
    args = parser.parse_args()

    result = {"verdict": "fail", "reason": "", "url": args.url}

    def emit(code):
        print(json.dumps(result), flush=True)
        return code

    if not args.chromium or not os.access(args.chromium, os.X_OK):
        result.update(verdict="skip", reason="chromium is not installed")
        return emit(SKIP)
    if not os.path.isfile(os.path.join(args.modules, "hls.js", "dist", "hls.min.js")):
        result.update(verdict="skip", reason=f"hls.js is not installed in {args.modules} (npm ci)")
        return emit(SKIP)

    # The alarm is the backstop for anything that blocks past the playback's own deadline; a
    # caller that gives up sends SIGTERM, and Chromium must not outlive either.
    hard_limit = int(args.timeout) + 60

    def on_signal(number, _frame):
        if number == signal.SIGALRM:
            raise Stopped(f"the driver's hard limit of {hard_limit} s passed")
        raise Stopped(f"stopped by signal {number}")
    for number in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(number, on_signal)
    signal.alarm(hard_limit)

    profile = tempfile.mkdtemp(prefix="hlsdriver-", dir=args.workdir)
    log_path = os.path.join(profile, "chromium.log")
    server = proc = None
    try:
        server = page_server(args.modules)
        query = urllib.parse.urlencode({"src": args.url, "token": args.token})
        page_url = f"http://127.0.0.1:{server.server_address[1]}/hlsplay.html?{query}"
        with open(log_path, "wb") as log:
            proc = start_chromium(args.chromium, profile, log)
        started = time.monotonic()
        endpoint = devtools_endpoint(profile, proc, started + 30)
        state, timed_out = asyncio.run(watch(endpoint, page_url, started + args.timeout, 0.25))
        try:
            proc.wait(timeout=5)  # closing by itself, as asked
        except subprocess.TimeoutExpired:
            pass
        verdict, reason = judge(state, timed_out, args.expect_duration, args.tolerance, args.timeout)
        result.update(verdict=verdict, reason=reason, seconds=round(time.monotonic() - started, 2))
        if args.expect_duration is not None:
            result["expected"] = args.expect_duration
        for key in ("ended", "duration", "currentTime", "errors", "warnings", "requests", "mse",
                    "aac", "phase"):
            if state is not None and key in state:
                result[key] = state[key]
    except Stopped as e:
        result["reason"] = str(e)
    except Exception as e:  # any failure of the browser or the protocol is this run's verdict
        result["reason"] = f"{type(e).__name__}: {e}"
        log_tail = tail(log_path)
        if log_tail:
            result["chromium"] = log_tail
    finally:
        signal.alarm(0)
        # The clean-up itself is not cut short.
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, signal.SIG_IGN)
        kill_tree(proc, profile)
        if server is not None:
            server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    return emit(0 if result["verdict"] == "pass" else 1)


if __name__ == "__main__":
    sys.exit(main())
