"""What the stand-in desktop services of the end-to-end tests share: the
name they own on the session bus of DBUS_SESSION_BUS_ADDRESS, their one
object, and "ready" in their log once the name is theirs. Needs Debian's
python3-gi, so the services run with /usr/bin/python3.
"""
import sys

from gi.repository import Gio, GLib


def serve(name, path, interface_xml, on_call, log):
    """Owns `name`, answers the methods of `interface_xml` at `path` with
    `on_call`, and runs until killed."""

    def on_bus(connection, _name):
        node = Gio.DBusNodeInfo.new_for_xml(interface_xml)
        connection.register_object(path, node.interfaces[0], on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *_: log.write("ready\n"), lambda *_: sys.exit("name lost"))
    GLib.MainLoop().run()
