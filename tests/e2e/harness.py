"""The X session, the program in it, and the scenario's folders: what every scenario drives."""

import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import time
import xml.etree.ElementTree as ET


SKIP = 77
TITLE = "Nuxa Encoder GUI ver. 1.6"
CLIENT_SIZE = (542, 440)
SCREEN = (1280, 1024)
# The file a first start writes at its close when the user changed nothing.
FIRST_RUN_SETTINGS = (
    b"Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\nPsico=1\r\nFiltro=1\r\n"
    b"Verificar=1\r\nWave=0\r\nCambiarExtension=0\r\nDesenfatizar=0\r\nDesenf=n\r\n")


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(what, probe, timeout=20.0, interval=0.05):
    """Calls probe until it returns something truthy; that value is returned."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def ere_escape(text):
    """A literal for the POSIX extended expressions that xdotool search takes."""
    return re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", text)


# --- The X session -------------------------------------------------------------------------------


class Session:
    """Xvfb and openbox, and the environment every program of the scenario runs with."""

    def __init__(self, work, log_dir):
        self.log_dir = log_dir
        self.processes = []
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # No session bus: nothing may reach the developer's desktop, nor autolaunch one.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        }
        self._start_server()
        self._start_window_manager()

    def _start_server(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.log_dir, "xvfb.log"), "wb")
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(server)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0.0, remaining))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure("Xvfb gave no display number (see xvfb.log)")
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def _start_window_manager(self):
        log = open(os.path.join(self.log_dir, "openbox.log"), "wb")
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(manager)
        poll("openbox to manage the screen",
             lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False))

    def run(self, args, check=True, timeout=15):
        try:
            done = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{shlex.join(args)} did not end within {timeout} s")
        if check and done.returncode != 0:
            raise Failure(f"{shlex.join(args)} failed ({done.returncode}): "
                          f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], check=False, timeout=30)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    # Windows and input ---------------------------------------------------------------------------

    def find_window(self, title_pattern):
        """The visible windows whose title matches the extended expression."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern], check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=20.0):
        pattern = "^" + ere_escape(title) + "$"
        return poll(f'a window titled "{title}"',
                    lambda: (self.find_window(pattern) or [None])[0], timeout)

    def wait_no_window(self, title, timeout=20.0):
        pattern = "^" + ere_escape(title) + "$"
        poll(f'the window "{title}" to go', lambda: not self.find_window(pattern), timeout)

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def wait_active(self, window, what):
        poll(f"{what} to have the focus", lambda: self.active_window() == window)

    def title(self, window):
        out = self.run(["xprop", "-id", str(window), "-notype", "_NET_WM_NAME"])
        match = re.search(r'= "(.*)"$', out.strip())
        check(match, f"window {window} has no _NET_WM_NAME: {out!r}")
        return match.group(1)

    def client_geometry(self, window):
        """Absolute left, top, width and height of the window's client area."""
        out = self.run(["xwininfo", "-id", str(window)])
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            match = re.search(re.escape(key) + r":\s+(-?\d+)", out)
            check(match, f"xwininfo gave no {key}: {out}")
            values[key] = int(match.group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                values["Height"])

    def frame_extents(self, window):
        """Left, right, top and bottom of the frame openbox put around the window."""
        def extents():
            out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
            match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
            return tuple(int(v) for v in match.groups()) if match else None
        return poll("the frame extents", extents)

    def screen_size(self):
        out = self.run(["xwininfo", "-root"])
        return (int(re.search(r"Width:\s+(\d+)", out).group(1)),
                int(re.search(r"Height:\s+(\d+)", out).group(1)))

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)])

    def keys(self, *names):
        self.run(["xdotool", "key", "--delay", "40", *names])

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "20", "--", text])

    def clipboard(self):
        done = None
        try:
            done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                  capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout.decode("utf-8", errors="replace") if done.returncode == 0 else None

    def copy_text_at(self, x, y):
        """A click into a text box at (x, y), Ctrl+A, Ctrl+C: the text the clipboard then holds."""
        marker = f"<marcador {time.monotonic_ns()}>"
        self.own_clipboard(marker)
        self.click(x, y)
        self.keys("ctrl+a", "ctrl+c")

        def copied():
            text = self.clipboard()
            return text if text not in (None, marker) else None
        return poll("the copied text in the clipboard", copied, timeout=10)

    def alt_f4(self, window, what, closed):
        """Alt+F4 on one of our windows once it has the focus, until `closed` says it worked.

        Now and then openbox lets an Alt+F4 sent just after it framed a new window through to
        the program as two plain keys (the program's own event log shows them arrive, and a
        second chord is taken by openbox), so a second one is pressed when the first closed
        nothing. A window that ignores the close request still fails: it ignores both.
        """
        for wait in (5, 20):
            # A window already gone is only slow to finish closing: no second chord then.
            if window in self.find_window("."):
                self.wait_active(window, what)
                self.keys("alt+F4")
            try:
                poll(f"{what} to close", closed, timeout=wait)
                return
            except Failure:
                pass
        raise Failure(f"{what} is still there after two Alt+F4")

    def close_active(self, window, what):
        self.alt_f4(window, what, lambda: window not in self.find_window("."))

    def own_clipboard(self, text):
        """Puts a marker into the clipboard, so a later read cannot mistake an old copy for new."""
        holder = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        holder.stdin.write(text.encode())
        holder.stdin.close()
        self.processes.append(holder)
        poll("the clipboard marker", lambda: self.clipboard() == text, timeout=10)


# --- The program ---------------------------------------------------------------------------------


def control_places(ui_file):
    """Each control's rectangle in the window's client area, from the window's design."""
    places = {}

    def walk(element, left, top):
        for child in element.findall("widget"):
            rect = child.find("property[@name='geometry']/rect")
            x, y = left + int(rect.findtext("x")), top + int(rect.findtext("y"))
            places[child.get("name")] = (x, y, int(rect.findtext("width")), int(rect.findtext("height")))
            walk(child, x, y)

    walk(ET.parse(ui_file).getroot().find("widget"), 0, 0)
    return places


class Program:
    """One run of NuxaGUI in the session."""

    def __init__(self, session, program, cwd, places, log_path, args=(), **popen_options):
        """`program`: a path, or a whole argument list, followed by `args`; `popen_options` (env,
        user...) go to Popen."""
        self.session = session
        self.places = places
        self.log = open(log_path, "ab")
        command = (program if isinstance(program, list) else [program]) + list(args)
        popen_options.setdefault("env", session.env)
        self.process = subprocess.Popen(command, cwd=cwd, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True, **popen_options)
        session.processes.append(self.process)
        self.window = session.wait_window(TITLE)
        session.wait_active(self.window, "the main window")
        session.frame_extents(self.window)  # framed by openbox
        self.left, self.top, self.width, self.height = session.client_geometry(self.window)

    def centre_of(self, name, dx=None, dy=None):
        x, y, w, h = self.places[name]
        return (self.left + x + (w // 2 if dx is None else dx), self.top + y + (h // 2 if dy is None else dy))

    def click(self, name, dx=None, dy=None):
        self.session.click(*self.centre_of(name, dx, dy))

    def command_line(self):
        """The text of Mensajes, copied out as a user would."""
        # Below the heading that shares the box's top, left of its scroll bar.
        x, y, w, h = self.places["Mensajes"]
        return self.session.copy_text_at(self.left + x + w // 3, self.top + y + h - 12)

    def expect_line(self, expected, what):
        line = self.command_line()
        check(line == expected, f"{what}:\n  expected {expected}\n  got      {line}")

    def tab_from_entrada(self, tabs, *keys):
        """A click into Entrada, then Tab `tabs` times and the keys for the control reached."""
        self.click("Entrada")
        self.session.keys(*(["Tab"] * tabs), *keys)

    def popups(self):
        """The program's visible pop-up windows (lists, completions): override-redirect ones."""
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                               check=False)
        return [w for w in out.split()
                if "Override Redirect State: yes" in self.session.run(["xwininfo", "-id", w], check=False)]

    def choose_file(self, button, full_name, completes, close_list=True):
        """Presses an "Examinar..." button and types the full name into the chooser.

        `completes`: the name exists, so the chooser's completion list opens while it is typed.
        That list is closed with Escape before Enter: Enter straight into the open list accepts
        the chooser but leaves the list holding the keyboard and the pointer, so the window loses
        the next key or click (Qt 6.4).
        """
        self.click(button)
        chooser = self.session.wait_window("Abrir")
        self.session.wait_active(chooser, "the file chooser")
        self.session.type(full_name)
        if completes:
            poll("the chooser's completion list", self.popups)
        if completes and close_list:
            self.session.keys("Escape")
            poll("the completion list to close", lambda: not self.popups())
        self.session.keys("Return")
        poll("the file chooser to close", lambda: not self.session.find_window("^Abrir$"))
        self.session.wait_active(self.window, "the main window")
        # The list goes with the chooser, though on a busy machine a moment after it.
        try:
            poll("the chooser's completion list to go", lambda: not self.popups(), timeout=10)
        except Failure:
            raise Failure("the chooser's completion list stays open after Enter and takes the next click or key")

    def close_with_alt_f4(self):
        self.session.alt_f4(self.window, "the main window", lambda: self.process.poll() is not None)
        check(self.process.returncode == 0, f"NuxaGUI ended with {self.process.returncode}")

    def children(self):
        """The processes NuxaGUI started, as (pid, command name, state)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text[text.rindex(")") + 2:].split()
            if int(fields[1]) == self.process.pid:
                found.append((int(entry), name, fields[0]))
        return found

    def stop(self):
        for pid, _, _ in self.children():
            try:
                os.kill(pid, signal.SIGCONT)
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


# --- Where windows open --------------------------------------------------------------------------

def check_centred(session, window, what):
    """The window's outer frame centred on the screen (at its first show)."""
    left, right, top, bottom = session.frame_extents(window)
    check(left + right + top + bottom > 0, f"{what} has no frame")
    _, _, width, height = session.client_geometry(window)
    outer = (width + left + right, height + top + bottom)
    screen = session.screen_size()
    expected = (max(0, (screen[0] - outer[0]) // 2), max(0, (screen[1] - outer[1]) // 2))

    # The frame's size is known only once openbox has framed the window, so the window may be
    # placed a second time, just after it appeared.
    def frame_place():
        x, y, _, _ = session.client_geometry(window)
        return (x - left, y - top)
    try:
        poll(f"{what} to be centred", lambda: frame_place() == expected, timeout=5)
    except Failure:
        raise Failure(f"{what}: frame {outer[0]}x{outer[1]} at {frame_place()}, centred would be {expected}")


def frame_of(session, window):
    left, top, width, height = session.client_geometry(window)
    frame_left, frame_right, frame_top, frame_bottom = session.frame_extents(window)
    return (left - frame_left, top - frame_top, width + frame_left + frame_right,
            height + frame_top + frame_bottom)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def check_beside(s, gui, console):
    """The encoder's window opens on the screen and hides none of the main window's buttons."""
    frame = frame_of(s.session, console)
    screen = s.session.screen_size()
    check(frame[0] >= 0 and frame[1] >= 0 and frame[0] + frame[2] <= screen[0] and frame[1] + frame[3] <= screen[1],
          f"the encoder's window {frame} is not wholly on the {screen} screen")
    for name in ("Button1", "Button2", "Comenzar"):
        x, y, w, h = s.places[name]
        check(not overlaps(frame, (gui.left + x, gui.top + y, w, h)),
              f"the encoder's window {frame} covers {name}")

    def icon(window):
        out = s.session.run(["xprop", "-id", str(window), "-notype", "_NET_WM_ICON"], check=False)
        return out.partition("=")[2].strip()
    check(icon(console) and icon(console) == icon(gui.window), "the encoder's window has not the program's icon")


# --- The encoder's window ------------------------------------------------------------------------

def console_title_pattern(input_name):
    """The encoder window's title, with or without the percentage it carries while it runs."""
    return "^([0-9]+ % - )?" + ere_escape(f"Nuxa.exe - {input_name}") + "$"


def wait_console(session, input_name, timeout=20.0):
    pattern = console_title_pattern(input_name)
    return poll(f"the encoder's window for {input_name}",
                lambda: (session.find_window(pattern) or [None])[0], timeout)


def bar_value(session, console):
    """The progress bar's value as the title carries it ("37 % - Nuxa.exe - ..."), or None."""
    try:
        match = re.match(r"^(\d+) % - Nuxa\.exe - ", session.title(console))
    except Failure:
        return None  # the window went away meanwhile
    return int(match.group(1)) if match else None


def press_console_button(session, console):
    """A click on the window's one button at its bottom right: "Cancelar" while the encoder runs,
    "Cerrar" once it has ended (the layout's margin and half a button in from the corner)."""
    left, top, width, height = session.client_geometry(console)
    session.click(left + width - 9 - 30, top + height - 9 - 12)


# --- A scenario's folders ------------------------------------------------------------------------


class Scenario:
    def __init__(self, options, session, work):
        self.options = options
        self.session = session
        self.work = work
        self.places = control_places(options.ui_file)
        self.programs = []
        self.program_folder = os.path.join(work, "programa")
        os.makedirs(self.program_folder)
        shutil.copy2(os.path.join(options.bin_dir, "NuxaGUI"), self.program_folder)
        self.encoder = os.path.join(options.bin_dir, "Nuxa.exe")
        if os.path.isfile(self.encoder):
            shutil.copy2(self.encoder, self.program_folder)

    def start(self, cwd=None, program=None, args=(), **popen_options):
        program = Program(self.session, program or os.path.join(self.program_folder, "NuxaGUI"),
                          cwd or self.program_folder, self.places,
                          os.path.join(self.options.out_dir, "NuxaGUI.log"), args, **popen_options)
        self.programs.append(program)
        return program

    def settings_file(self):
        return os.path.join(self.program_folder, "NuxaGUI.ini")

    def require_encoder_run(self):
        """The encoding scenarios wait for Nuxa.exe and for the start button's run."""
        if not os.path.isfile(self.encoder):
            raise Skipped("Nuxa.exe is not built")
        with open(os.path.join(self.options.bin_dir, "NuxaGUI"), "rb") as binary:
            if b"ComenzarClick" not in binary.read():
                raise Skipped("NuxaGUI has no ComenzarClick yet")

    def cleanup(self):
        for program in self.programs:
            program.stop()
