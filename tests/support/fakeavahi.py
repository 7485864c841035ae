#!/usr/bin/python3
"""The Avahi daemon's publishing side for tests, on the system bus it is given: it owns
"org.freedesktop.Avahi", hands out entry groups and records every call it receives on them.

Usage: fakeavahi.py [--refuse EntryGroupNew|AddService]
  --refuse METHOD   that method fails with org.freedesktop.Avahi.FailureError "refused by the test"
Prints "ready" once the name is owned. On "/" it also serves "org.velmora.test.Avahi":
Record() gives every call received as JSON, a list of objects with "call", "path",
"signature" (the message's own) and "args" (byte arrays as lists of numbers)."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

AVAHI = "org.freedesktop.Avahi"
GROUP = "org.freedesktop.Avahi.EntryGroup"
CONTROL = "org.velmora.test.Avahi"

refused = sys.argv[2] if len(sys.argv) >= 3 and sys.argv[1] == "--refuse" else ""
record = []


def plain(value):
    if isinstance(value, dbus.Array):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    return int(value)


def note(call, path, message, args):
    record.append({"call": call, "path": path, "signature": message.get_signature() or "",
                   "args": [plain(a) for a in args]})
    if call == refused:
        raise dbus.exceptions.DBusException("refused by the test", name="org.freedesktop.Avahi.FailureError")


class EntryGroup(dbus.service.Object):
    @dbus.service.method(GROUP, in_signature="iiussssqaay", out_signature="", message_keyword="message")
    def AddService(self, interface, protocol, flags, name, kind, domain, host, port, txt, message=None):
        note("AddService", self.__dbus_object_path__, message,
             [interface, protocol, flags, name, kind, domain, host, port, txt])

    @dbus.service.method(GROUP, in_signature="", out_signature="", message_keyword="message")
    def Commit(self, message=None):
        note("Commit", self.__dbus_object_path__, message, [])

    @dbus.service.method(GROUP, in_signature="", out_signature="", message_keyword="message")
    def Free(self, message=None):
        note("Free", self.__dbus_object_path__, message, [])


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/")
        self.groups = []

    @dbus.service.method("org.freedesktop.Avahi.Server", in_signature="", out_signature="o",
                         message_keyword="message")
    def EntryGroupNew(self, message=None):
        note("EntryGroupNew", "/", message, [])
        path = "/Client1/EntryGroup%d" % (len(self.groups) + 1)
        self.groups.append(EntryGroup(self.connection, path))
        return dbus.ObjectPath(path)

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Record(self):
        return json.dumps(record)


DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
name = dbus.service.BusName(AVAHI, bus)
server = Server(bus)
print("ready", flush=True)
GLib.MainLoop().run()
