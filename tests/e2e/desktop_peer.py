#!/usr/bin/python3
"""The desktop's other side for the end-to-end tests, as a separate process.

  desktop_peer.py watcher     a StatusNotifierWatcher on the session bus, like a panel's; it reports each
                              item that registers and, on request (one JSON object per line on stdin),
                              reads an item's properties, calls its methods and clicks its dbusmenu entries
  desktop_peer.py grab KEY    holds a key grab on the X root window (e.g. "alt+space") until stdin closes
  desktop_peer.py close WID   asks an X window to close, as a window manager's close button does
"""

import ctypes
import json
import os
import sys

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def watcher():
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An object path alone means the caller's own connection.
            bus_name, object_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(bus_name)
            invocation.return_value(None)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
            say({"event": "registered", "service": service, "sender": sender, "bus_name": bus_name,
                 "path": object_path})
        else:
            invocation.return_value(None)

    def on_get(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def call(dest, path, interface, method, args, signature):
        reply = bus.call_sync(dest, path, interface, method,
                              GLib.Variant(signature, tuple(args)) if signature else None,
                              None, Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack() if reply is not None else None

    def item_properties(dest):
        props = call(dest, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                     ["org.kde.StatusNotifierItem"], "(s)")[0]
        tooltip = props.get("ToolTip")
        pixmaps = props.get("IconPixmap") or []
        return {
            "Id": props.get("Id"),
            "Title": props.get("Title"),
            "IconName": props.get("IconName"),
            "Status": props.get("Status"),
            "Category": props.get("Category"),
            "ItemIsMenu": props.get("ItemIsMenu"),
            "Menu": props.get("Menu"),
            "ToolTipTitle": tooltip[2] if tooltip else None,
            "IconSizes": [[w, h, len(data)] for (w, h, data) in pixmaps],
        }

    def menu_entries(dest, menu_path):
        layout = call(dest, menu_path, "com.canonical.dbusmenu", "GetLayout", [0, -1, []], "(iias)")[1]
        entries = []
        for child in layout[2]:
            item_id, props, _ = child
            entries.append({"id": item_id, "label": props.get("label"), "type": props.get("type", "standard"),
                            "enabled": props.get("enabled", True)})
        return entries

    def handle(request):
        op = request["op"]
        dest = request.get("bus_name")
        if op == "items":
            return list(items)
        if op == "properties":
            return item_properties(dest)
        if op == "call":
            call(dest, "/StatusNotifierItem", "org.kde.StatusNotifierItem", request["method"],
                 request.get("args", []), request.get("signature"))
            return None
        if op == "menu":
            return menu_entries(dest, request["menu"])
        if op == "click":
            entries = menu_entries(dest, request["menu"])
            match = [e for e in entries if e["label"] == request["label"]]
            if not match:
                raise RuntimeError("no menu entry " + request["label"])
            call(dest, request["menu"], "com.canonical.dbusmenu", "Event",
                 [match[0]["id"], "clicked", GLib.Variant("i", 0), 0], "(isvu)")
            return None
        raise RuntimeError("unknown op " + op)

    buffer = b""

    def on_stdin(fd, condition):
        nonlocal buffer
        chunk = os.read(fd, 65536)
        if not chunk:
            loop.quit()
            return False
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            request = json.loads(line)
            try:
                say({"reply": request["seq"], "value": handle(request)})
            except Exception as error:  # answered, never fatal: the test reads it
                say({"reply": request["seq"], "error": str(error)})
        return True

    def on_acquired(connection, name):
        say({"event": "ready"})

    def on_lost(connection, name):
        say({"event": "lost"})
        loop.quit()

    loop = GLib.MainLoop()
    owner = Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, on_acquired, on_lost)
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          on_stdin)
    loop.run()
    Gio.bus_unown_name(owner)


class X11:
    """The few Xlib calls the helpers need, through ctypes."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_int]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.errors = []
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(self._on_error)
        lib.XSetErrorHandler(self.handler)
        self.display = lib.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")

    def _on_error(self, display, event):
        self.errors.append(1)
        return 0


MODIFIERS = {"shift": 1, "ctrl": 4, "control": 4, "alt": 8, "super": 64}


def grab(combo):
    x = X11()
    *mods, key = combo.lower().split("+")
    mask = 0
    for mod in mods:
        mask |= MODIFIERS[mod]
    keycode = x.lib.XKeysymToKeycode(x.display, x.lib.XStringToKeysym(key.encode()))
    x.lib.XGrabKey(x.display, keycode, mask, x.lib.XDefaultRootWindow(x.display), 1, 1, 1)
    x.lib.XSync(x.display, 0)
    say({"event": "grabbed" if not x.errors else "refused"})
    sys.stdin.read()  # hold the grab until the test lets go


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close(window, x=None):
    x = x or X11()
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x.lib.XInternAtom(x.display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x.lib.XInternAtom(x.display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x.lib.XSendEvent(x.display, window, 0, 0, ctypes.byref(event))
    x.lib.XSync(x.display, 0)
    say({"event": "sent" if not x.errors else "failed"})


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "watcher":
        watcher()
    elif mode == "grab":
        grab(sys.argv[2])
    elif mode == "close":
        close(int(sys.argv[2], 0))
    elif mode == "close-on-line":
        # Ready first, then the request the moment a line arrives: no start-up time between a key and it.
        display = X11()
        say({"event": "ready"})
        sys.stdin.readline()
        close(int(sys.argv[2], 0), display)
    else:
        raise SystemExit("unknown mode " + mode)
