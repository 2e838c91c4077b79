#!/usr/bin/python3
"""A stand-in desktop notification service for the end-to-end tests.

Owns org.freedesktop.Notifications on the session bus of
DBUS_SESSION_BUS_ADDRESS, writes "ready" and then one JSON line per Notify
call (app name, summary, body, actions, hints' desktop-entry) to the file
given, and clicks each notification at once (ActionInvoked "default"), as a
user would. Needs Debian's python3-gi, so it runs with /usr/bin/python3.
"""
import json
import sys

from gi.repository import GLib

from bus_stand_in import serve

INTERFACE = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

log = open(sys.argv[1], "a", buffering=1)
next_id = [0]


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Notify":
        app, _, icon, summary, body, actions, hints, _ = parameters.unpack()
        next_id[0] += 1
        number = next_id[0]
        log.write(json.dumps({"app": app, "icon": icon, "summary": summary, "body": body, "actions": actions,
                              "desktopEntry": hints.get("desktop-entry")}) + "\n")
        invocation.return_value(GLib.Variant("(u)", (number,)))
        GLib.timeout_add(200, lambda: connection.emit_signal(
            None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (number, "default"))) and False)
    elif method == "GetCapabilities":
        # As the desktops' services do: bodies may hold markup.
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "vorlena", "1", "1.2")))
    else:
        invocation.return_value(None)


serve(NAME, PATH, INTERFACE, on_call, log)
