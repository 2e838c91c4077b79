#!/usr/bin/python3
"""A stand-in settings portal for the end-to-end tests.

Owns org.freedesktop.portal.Desktop on the session bus of
DBUS_SESSION_BUS_ADDRESS with the Settings interface, whose appearance
color-scheme is 1 (prefers dark). It writes "ready" to the file given, then
"asked <method>" for each read, and holds every answer back until the file
"<that file>.release" exists, as a slow portal would. Just before its first
answer it sends SettingChanged signals of the wrong types, which a reader
must check before it reads them. Needs Debian's
python3-gi, so it runs with /usr/bin/python3.
"""
import os
import sys

from gi.repository import GLib

from bus_stand_in import serve

INTERFACE = """
<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
  </method>
  <method name="Read">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
  </method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>
"""
PATH = "/org/freedesktop/portal/desktop"
NAME = "org.freedesktop.portal.Desktop"

log_path = sys.argv[1]
log = open(log_path, "a", buffering=1)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    log.write(f"asked {method} {parameters.unpack()}\n")

    def answer():
        if not os.path.exists(log_path + ".release"):
            return True  # ask again in a moment
        if parameters.unpack() == ("org.freedesktop.appearance", "color-scheme"):
            for malformed in (GLib.Variant("(su)", ("org.freedesktop.appearance", 0)), GLib.Variant("()", ()),
                              GLib.Variant("(ssu)", ("org.freedesktop.appearance", "color-scheme", 0))):
                connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged", malformed)
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", 1),)))
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        return False

    GLib.timeout_add(100, answer)


serve(NAME, PATH, INTERFACE, on_call, log)
