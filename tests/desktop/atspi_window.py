#!/usr/bin/python3
"""The window as a screen reader finds it over AT-SPI.

Starts, all inside one temporary folder and gone at the end: an X server
(Xvfb), a session bus of our own, at-spi-bus-launcher's accessibility bus on
it, the AT-SPI registry, the demo instrument on a pseudo-terminal and
Kelmora on it. Then,
as a screen reader does, over the accessibility bus only: walks the whole
window and finds a name for every control; opens the port and sends with
the buttons' actions and finds the instrument's verdict in the check line's
text, told by an event; ticks "自动发送" with its Toggle action and sees the
sends counted, then unticks it.

    atspi_window.py KELMORA KELMORA_SIM
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    from gi.repository import Gio, GLib
except ImportError:
    print("FAIL python3-gi is not installed (scripts/packages.sh installs it)")
    sys.exit(1)

# Generous: the machine may be busy with many builds at once. Every wait
# ends as soon as its condition holds.
LIMIT_S = int(os.environ.get("ATSPI_LIMIT", "90"))

ACCESSIBLE = "org.a11y.atspi.Accessible"
REGISTRY = "org.a11y.atspi.Registry"
ROOT_PATH = "/org/a11y/atspi/accessible/root"

# AT-SPI states (AtspiStateType), as bit numbers of the two-word state set.
STATE_CHECKED = 4
STATE_ENABLED = 8
STATE_FOCUSABLE = 11
STATE_FOCUSED = 12
STATE_SHOWING = 25

# The names the window's controls must have: the labels' captions for the
# boxes, the captions of the buttons and the check box.
EXPECTED_NAMES = [
    "接收显示框：", "接收显示框（十进制）",
    "地址", "功能码", "起始寄存器高字节", "起始寄存器低字节", "寄存器数量高字节", "寄存器数量低字节",
    "CRCLOW", "CRCHIGH", "瞬时值", "流量高", "流量低", "MS每次", "发送次数",
    "开启串口", "清除窗口", "关闭串口", "发送", "自动发送",
    "应答检查", "字节序",
]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def reap_orphans():
    # What our children start and leave behind when they end (the launcher's
    # bus) comes to us, not to a PID 1 that may never reap it.
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1)


def die_with_parent():
    # A child outlives a killed test otherwise (ctest's timeout kills us
    # alone); the signal comes when this process ends, however it ends.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    """Every process started, ended in reverse order."""

    def __init__(self):
        self.started = []
        self.adopted = []

    def start(self, argv, env, **kw):
        p = subprocess.Popen(argv, env=env, preexec_fn=die_with_parent, **kw)
        self.started.append(p)
        return p

    def adopt(self, pid):
        """A process another one started, to end by its id."""
        self.adopted.append(pid)

    def stop_all(self):
        for p in reversed(self.started):
            if p.poll() is None:
                p.terminate()
        deadline = time.monotonic() + 10
        for p in reversed(self.started):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for pid in self.adopted:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        # Every descendant left came to us: end and reap them all.
        deadline = time.monotonic() + 10
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                if time.monotonic() > deadline:
                    for adopted in self.adopted:
                        try:
                            os.kill(adopted, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    deadline = time.monotonic() + 10
                time.sleep(0.05)


def find_program(name):
    for folder in ("/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/at-spi2"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name)


def read_line(stream, what, limit=LIMIT_S):
    """One line from a child's pipe, waiting at most `limit` seconds."""
    fd = stream.fileno()
    data = b""
    deadline = time.monotonic() + limit
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError("no line from " + what)
        chunk = os.read(fd, 1)
        if not chunk:
            raise RuntimeError(what + " ended before its line")
        data += chunk
    return data.decode().strip()


def wait_until(what, condition, limit=LIMIT_S, context=None):
    """Polls `condition` (dispatching D-Bus signals meanwhile) until it
    returns something true, and returns that; None after `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        while context and context.pending():
            context.iteration(False)
        try:
            value = condition()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            print("timed out waiting for " + what, flush=True)
            return None
        if context:
            context.iteration(False)
        time.sleep(0.05)


def bus_config(kind, socket_path):
    # No service directories: nothing is started behind our back.
    return f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={socket_path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Bus:
    """Calls over one D-Bus connection."""

    def __init__(self, address):
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, name, path, interface, method, args=None, reply="", timeout_ms=20000):
        result = self.conn.call_sync(name, path, interface, method, args,
                                     GLib.VariantType(reply) if reply else None,
                                     Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None

    def prop(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)), "(v)")[0]

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]


class Node:
    """One accessible object of the application."""

    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def get(self, prop):
        return self.bus.prop(self.name, self.path, ACCESSIBLE, prop)

    def call(self, interface, method, args=None, reply=""):
        return self.bus.call(self.name, self.path, interface, method, args, reply)

    def children(self):
        (kids,) = self.call(ACCESSIBLE, "GetChildren", None, "(a(so))")
        return [Node(self.bus, n, p) for n, p in kids]

    def role(self):
        return self.call(ACCESSIBLE, "GetRoleName", None, "(s)")[0]

    def states(self):
        (words,) = self.call(ACCESSIBLE, "GetState", None, "(au)")
        return {i for i in range(64) if (words[i // 32] >> (i % 32)) & 1}

    def interfaces(self):
        return self.call(ACCESSIBLE, "GetInterfaces", None, "(as)")[0]

    def text(self):
        if "org.a11y.atspi.Text" not in self.interfaces():
            return None
        return self.call("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)), "(s)")[0]

    def do_action(self, action):
        (actions,) = self.call("org.a11y.atspi.Action", "GetActions", None, "(a(sss))")
        names = [a[0] for a in actions]
        if action not in names:
            raise RuntimeError(f"no action {action} among {names}")
        self.call("org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (names.index(action),)), "(b)")

    def __repr__(self):
        return f"{self.role()} {self.get('Name')!r} at {self.path}"


def walk(node, depth=0, out=None):
    """The whole tree below `node`, as (node, role, name, description, states)."""
    out = [] if out is None else out
    for kid in node.children():
        out.append((kid, kid.role(), kid.get("Name"), kid.get("Description"), kid.states()))
        walk(kid, depth + 1, out)
    return out


def main():
    kelmora, sim = sys.argv[1], sys.argv[2]
    # Whatever the locale, the report is readable.
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    top = tempfile.mkdtemp(prefix="kelmora-atspi.")
    reap_orphans()
    procs = Processes()
    # The test's own end on SIGTERM (ctest's timeout) runs the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        run(kelmora, sim, top, procs)
    finally:
        procs.stop_all()
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("all checks passed", flush=True)
    return 0


def run(kelmora, sim, top, procs):
    runtime = os.path.join(top, "runtime")
    os.mkdir(runtime, 0o700)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("DBUS_", "AT_SPI", "WAYLAND", "XDG_", "KELMORA_", "QT_", "DISPLAY"))}
    env.update({"XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(top, "config"),
                "XDG_DATA_HOME": os.path.join(top, "data"), "XDG_CACHE_HOME": os.path.join(top, "cache"),
                "HOME": os.path.join(top, "home")})
    for d in ("config", "data", "cache", "home"):
        os.mkdir(os.path.join(top, d))

    # The X server: its display number comes on a pipe once it listens.
    r, w = os.pipe()
    procs.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                env, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r, "rb") as displayfd:
        env["DISPLAY"] = ":" + read_line(displayfd, "Xvfb")

    # A session bus of our own; at-spi-bus-launcher on it starts the
    # accessibility bus, its socket in our runtime folder.
    socket_path = os.path.join(runtime, "session_bus")
    config = os.path.join(top, "session.conf")
    with open(config, "w") as f:
        f.write(bus_config("session", socket_path))
    daemon = procs.start(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                         env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(daemon.stdout, "dbus-daemon")
    session = Bus(env["DBUS_SESSION_BUS_ADDRESS"])

    launcher = find_program("at-spi-bus-launcher")
    registryd = find_program("at-spi2-registryd")
    if not check(launcher and registryd, "at-spi-bus-launcher and at-spi2-registryd are installed (at-spi2-core)"):
        return
    procs.start([launcher, "--launch-immediately", "--a11y=1", "--screen-reader=1"], env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    address = wait_until("the accessibility bus", lambda: session.has_owner("org.a11y.Bus") and session.call(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")[0])
    if not check(bool(address), "at-spi-bus-launcher gives the accessibility bus"):
        return
    a11y = Bus(address)
    # Ended by us at the end, whatever the launcher does when it ends.
    procs.adopt(a11y.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.freedesktop.DBus",)), "(u)")[0])

    procs.start([registryd], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not check(wait_until("the registry", lambda: a11y.has_owner(REGISTRY)), "the registry is on the bus"):
        return

    # Events this reader listens to, as a screen reader registers them.
    context = GLib.MainContext.default()
    events = []
    for event in ("object:property-change:accessible-description", "object:property-change:accessible-name",
                  "object:text-changed"):
        a11y.call(REGISTRY, "/org/a11y/atspi/registry", REGISTRY, "RegisterEvent",
                  GLib.Variant("(sass)", (event, [], "")))
    a11y.conn.signal_subscribe(None, "org.a11y.atspi.Event.Object", None, None, None,
                               Gio.DBusSignalFlags.NONE,
                               lambda _c, sender, path, _i, member, params:
                               events.append((sender, path, member, params.unpack())))

    instrument = procs.start([sim], env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    device = read_line(instrument.stdout, "kelmora-sim")

    # Qt turns its bridge on for a screen reader, or always with this.
    program_env = dict(env, KELMORA_COM1=device, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    # Its messages go to a file: a pipe nobody reads would fill and stop it.
    program_log_path = os.path.join(top, "kelmora.log")
    program_log = open(program_log_path, "wb")
    program = procs.start([kelmora], program_env, stdout=program_log, stderr=program_log)

    def program_said():
        program_log.flush()
        with open(program_log_path, "rb") as f:
            return f.read()[-4000:].decode(errors="replace")

    registry_root = Node(a11y, REGISTRY, ROOT_PATH)

    def window():
        if program.poll() is not None:
            raise RuntimeError("Kelmora ended: " + program_said())
        for app in registry_root.children():
            if app.get("Name") == "Kelmora":
                frames = [f for f in app.children() if f.role() == "frame" and STATE_SHOWING in f.states()]
                if frames:
                    return frames[0]
        return None

    frame = wait_until("the window on the registry", window, context=context)
    if not check(frame is not None, "the window is on the accessibility bus"):
        for app in registry_root.children():
            print("  application on the bus:", repr(app.get("Name")), [repr(f) for f in app.children()])
        print("  Kelmora said:", program_said())
        return

    # Top to bottom, as a screen reader reads the window.
    def whole_window():
        tree = walk(frame)
        return tree if len(tree) > 20 else None

    tree = wait_until("the window's controls", whole_window, context=context)
    if not check(tree is not None, "the walk reaches the window's controls"):
        return
    controls = [t for t in tree if STATE_FOCUSABLE in t[4] and STATE_SHOWING in t[4]]
    check(len(controls) >= 20, f"the walk finds the window's controls ({len(controls)} focusable)")
    nameless = [f"{role} at {node.path}" for node, role, name, _, _ in controls if not name.strip()]
    check(not nameless, "every control has a name" + (": not " + ", ".join(nameless) if nameless else ""))
    names = {name for _, _, name, _, _ in tree}
    missing = [n for n in EXPECTED_NAMES if n not in names]
    check(not missing, "the window names every box by its label" + (": missing " + ", ".join(missing) if missing else ""))

    def by_name(name, role=None):
        # A box and the label beside it share the name: the box is wanted.
        found = [(node, r) for node, r, n, _, _ in tree if n == name and (role is None or r == role)]
        found.sort(key=lambda f: f[1] == "label")
        if not found:
            raise RuntimeError("no control named " + name)
        return found[0][0]

    # Tab from the hex log, which has the focus at start, reaches the next
    # control of the window's tab order, pressed through the X server as a
    # keyboard presses it. Without a window manager the window is given the
    # X focus first, as a desktop gives it to a new window.
    xdotool = shutil.which("xdotool")
    if check(xdotool is not None, "xdotool is installed (to press Tab)"):
        def xdo(*args):
            done = subprocess.run([xdotool, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=LIMIT_S)
            return check(done.returncode == 0, f"xdotool {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")

        def focused():
            return [(n, r) for node, r, n, _, _ in walk(frame) if STATE_FOCUSED in node.states()]

        hex_log = by_name("接收显示框：")
        xdo("search", "--sync", "--onlyvisible", "--class", "Kelmora", "windowfocus", "--sync", "%1")
        check(bool(wait_until("the hex log's focus", lambda: STATE_FOCUSED in hex_log.states(), context=context)),
              f"the hex log has the focus at start (has it: {focused()})")
        xdo("key", "Tab")
        after_tab = by_name("关闭串口", "push button")
        check(bool(wait_until("the focus after Tab", lambda: STATE_FOCUSED in after_tab.states(), context=context)),
              f"Tab from the hex log gives the focus to 关闭串口, the next control in the tab order (has it: {focused()})")

    line = by_name("应答检查")
    check(line.get("Description") != "", "the check line says its text as its description")

    # Open the port and send, with the buttons' own actions.
    by_name("开启串口", "push button").do_action("Press")
    send = by_name("发送", "push button")
    events.clear()
    send.do_action("Press")
    verdict = wait_until("the verdict", lambda: "上次：正常" in line.get("Description") and line.get("Description"),
                         context=context)
    check(bool(verdict), f"the check line's text carries the reply's verdict ({verdict!r})")
    # The event names the object; the reader asks it for its new text.
    told = wait_until("the description's event",
                      lambda: [e for e in events if e[1] == line.path and e[2] == "PropertyChange"
                               and e[3][0] == "accessible-description"],
                      limit=10, context=context)
    check(bool(told) and "上次：正常" in line.get("Description"),
          "the new text is told by a description-changed event")

    orders = by_name("字节序")
    check(bool(wait_until("the byte orders", lambda: "ABCD" in orders.get("Description"), context=context)),
          "the byte orders line says its orders as its description")

    # The Toggle action starts polling as a click does.
    auto = by_name("自动发送", "check box")
    counter = by_name("发送次数")
    sent_before = int(counter.text().strip() or "0")
    auto.do_action("Toggle")
    check(bool(wait_until("the box checked", lambda: STATE_CHECKED in auto.states(), context=context)),
          "Toggle checks the box")
    check(bool(wait_until("the send button off", lambda: STATE_ENABLED not in send.states(), context=context)),
          "the send button is off while sending automatically")
    polled = wait_until("automatic sends", lambda: int(counter.text().strip() or "0") >= sent_before + 2,
                        context=context)
    check(bool(polled), f"Toggle starts polling: the counter rose from {sent_before} to {counter.text()!r}")
    auto.do_action("Toggle")
    check(bool(wait_until("the box unchecked", lambda: STATE_CHECKED not in auto.states(), context=context)),
          "Toggle again unchecks the box")
    check(bool(wait_until("the send button on", lambda: STATE_ENABLED in send.states(), context=context)),
          "Toggle again stops polling: the send button is on again")


if __name__ == "__main__":
    sys.exit(main())
