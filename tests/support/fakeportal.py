#!/usr/bin/python3
"""A desktop portal's folder chooser for tests: answers OpenFile with a request path and, a moment
later, the Response its first argument asks for.

Usage: fakeportal.py MODE [FOLDER]; MODE is "pick" (answers with FOLDER), "cancel" or "fail"
(the call itself returns an error). Prints "ready" once the name is owned."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MODE = sys.argv[1]
FOLDER = sys.argv[2] if len(sys.argv) > 2 else ""


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request")
    def Close(self):
        pass


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        if MODE == "fail":
            raise dbus.exceptions.DBusException("no chooser here", name="org.freedesktop.DBus.Error.Failed")
        if not options.get("directory"):
            raise dbus.exceptions.DBusException("asked for a file, not a folder")
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        req = Request(self.connection, path)
        if MODE == "pick":
            results = {"uris": dbus.Array(["file://" + FOLDER], signature="s")}
            GLib.timeout_add(100, lambda: req.Response(dbus.UInt32(0), results) and False)
        else:
            GLib.timeout_add(100, lambda: req.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv")) and False)
        return dbus.ObjectPath(path)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
