#!/usr/bin/python3
"""A desktop portal's folder chooser for tests, on the session bus it is given: it owns
"org.freedesktop.portal.Desktop", records every OpenFile and Close it receives and answers each
OpenFile the way the plan says.

Usage: fakeportal.py [--plan JSON | --plan-file FILE]
The plan is a JSON list with one object per request, in order (the last one serves every later
request); each object may hold:
  "error": text           the call itself fails with this message (no request, no Response)
  "code": n               the Response's code (default 0)
  "uris": [..] | null     the Response's "uris"; null leaves the entry out (default: none given)
  "path": "predicted" | "other"   the request path the reply names (default "predicted")
  "responses": [where..]  where each Response goes, in order: "predicted" or "other" (default one,
                          at the path the reply named); an empty list never answers
  "hold": "none" | "reply" | "response"   keep the reply and the Responses (or only the
                          Responses) back until the test calls Release (default "none")
  "responseFirst": true   the Responses go out before the reply
Prints "ready" once the name is owned. Besides the portal's own interfaces it serves
"org.velmora.test.Portal" on the portal's object: Record() gives every call received as JSON,
Release() sends what is held, Ping() answers at once (after everything sent before it), Quit()
ends the portal."""
import json
import os
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
CONTROL = "org.velmora.test.Portal"


def plain(value):
    """A D-Bus value as JSON: [type, value], so a test sees a boolean sent as a string."""
    if isinstance(value, dbus.Boolean):
        return ["b", bool(value)]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return ["s", str(value)]
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return ["i", int(value)]
    if isinstance(value, dbus.Array):
        return ["a", [plain(v) for v in value]]
    if isinstance(value, dbus.Dictionary):
        return ["d", {str(k): plain(v) for k, v in value.items()}]
    return ["?", str(value)]


def read_plan():
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--plan":
        return json.loads(args[1])
    if len(args) >= 2 and args[0] == "--plan-file":
        with open(args[1], encoding="utf-8") as f:
            return json.load(f)
    return [{}]


PLAN = read_plan() or [{}]
record = []
held = []  # functions that send what a plan held back, in order


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        record.append({"call": "Close", "path": self.__dbus_object_path__})


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.requests = {}
        self.count = 0

    def request(self, path):
        if path not in self.requests:
            self.requests[path] = Request(self.connection, path)
        return self.requests[path]

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender", async_callbacks=("reply", "fail"))
    def OpenFile(self, parent, title, options, sender=None, reply=None, fail=None):
        plan = PLAN[min(self.count, len(PLAN) - 1)]
        self.count += 1
        token = str(options.get("handle_token", "t"))
        base = "/org/freedesktop/portal/desktop/request/%s/" % sender[1:].replace(".", "_")
        paths = {"predicted": base + token, "other": base + "other_%d" % self.count}
        named = paths[plan.get("path", "predicted")]
        self.request(paths["predicted"])  # the client closes the path it predicted
        record.append({"call": "OpenFile", "sender": str(sender), "parent": str(parent), "title": str(title),
                       "options": {str(k): plain(v) for k, v in options.items()}, "replied": named,
                       "predicted": paths["predicted"]})

        if "error" in plan:
            def answer():
                fail(dbus.exceptions.DBusException(plan["error"], name="org.freedesktop.DBus.Error.Failed"))
            sends = [answer]
        else:
            results = dbus.Dictionary({}, signature="sv")
            if plan.get("uris") is not None:
                results["uris"] = dbus.Array(plan["uris"], signature="s")
            code = dbus.UInt32(plan.get("code", 0))
            where = plan.get("responses", [plan.get("path", "predicted")])
            for p in where:
                self.request(paths[p])
            sends = [lambda: reply(dbus.ObjectPath(named))]
            for p in where:
                sends.append(lambda p=p: self.request(paths[p]).Response(code, results))
            if plan.get("responseFirst"):
                sends = sends[1:] + sends[:1]

        hold = plan.get("hold", "none")
        if hold == "reply":
            held.extend(sends)
        elif hold == "response":
            sends[0]()
            held.extend(sends[1:])
        else:
            for s in sends:
                s()

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Record(self):
        return json.dumps(record)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Release(self):
        while held:
            held.pop(0)()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Ping(self):
        pass

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Quit(self):
        GLib.idle_add(loop.quit)


DBusGMainLoop(set_as_default=True)
# Started by the bus itself, the portal is told the bus's address as the starter's.
if os.environ.get("DBUS_STARTER_ADDRESS"):
    bus = dbus.bus.BusConnection(os.environ["DBUS_STARTER_ADDRESS"])
else:
    bus = dbus.SessionBus()
name = dbus.service.BusName(PORTAL, bus)
portal = Portal(bus)
print("ready", flush=True)
loop = GLib.MainLoop()
loop.run()
