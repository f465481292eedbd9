#!/usr/bin/env python3
"""End-to-end scenarios: the built programs driven as a person would, in a real X session.

Each scenario starts its own Xvfb (on a free display) with openbox, copies NuxaGUI and Nuxa.exe
into a temporary program folder, and drives the window with real input events only: xdotool
clicks at the controls' places, typed text and keys; the command line is read back by copying it
out of Mensajes (a click, Ctrl+A, Ctrl+C) and asking xclip.

Usage: nuxa_e2e.py --bin-dir DIR --ui-file main_window.ui --out-dir DIR [...] SCENARIO
Exit codes: 0 passed, 1 failed, 77 skipped (a piece the scenario needs is not built yet).
"""

import argparse
import array
import json
import math
import os
import pwd
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import wave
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
        check(not self.popups(), "the chooser's completion list stays open after Enter and takes the next "
                                 "click or key")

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


# --- Files the scenarios use ---------------------------------------------------------------------

def write_sine_wav(path, seconds, rate=44100, channels=2):
    """A 441 Hz tone at a third of full scale: one period is exactly 100 samples at 44.1 kHz."""
    period = rate // 441
    one = array.array("h", (int(10000 * math.sin(2 * math.pi * i / period)) for i in range(period)
                            for _ in range(channels)))
    if sys.byteorder != "little":
        one.byteswap()
    frames = int(seconds * rate)
    data = one.tobytes() * (frames // period) + one.tobytes()[:(frames % period) * 2 * channels]
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data)
    return frames


def _crc(data, poly, bits):
    """FLAC's CRC-8 (0x07) and CRC-16 (0x8005): MSB first, starting at zero."""
    top, mask, crc = 1 << (bits - 1), (1 << bits) - 1, 0
    for byte in data:
        crc ^= byte << (bits - 8)
        for _ in range(8):
            crc = ((crc << 1) ^ poly if crc & top else crc << 1) & mask
    return crc


def write_tagged_flac(path, seconds, tags, rate=44100):
    """A stereo 16-bit FLAC of a 441 Hz tone, its frames stored verbatim, with Vorbis comments."""
    block, total = 4096, int(seconds * rate)
    period = rate // 441
    tone = [int(10000 * math.sin(2 * math.pi * i / period)) for i in range(period)]
    streaminfo = (struct.pack(">HH", block, block) + bytes(6)
                  + ((rate << 44) | (1 << 41) | (15 << 36) | total).to_bytes(8, "big") + bytes(16))
    vendor = b"nuxa e2e"
    comments = [f"{key}={value}".encode() for key, value in tags.items()]
    comment = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(comments))
    comment += b"".join(struct.pack("<I", len(c)) + c for c in comments)
    out = bytearray(b"fLaC" + bytes([0]) + len(streaminfo).to_bytes(3, "big") + streaminfo)
    out += bytes([0x84]) + len(comment).to_bytes(3, "big") + comment
    for number, start in enumerate(range(0, total, block)):
        size = min(block, total - start)
        # Block size 4096 (code 12), or read from the 16 bits at the header's end (code 7);
        # 44.1 kHz (code 9); two independent channels of 16 bits.
        head = bytes([0xFF, 0xF8, ((12 if size == block else 7) << 4) | 9, (1 << 4) | (4 << 1)])
        head += bytes([number]) if number < 0x80 else bytes([0xC0 | number >> 6, 0x80 | number & 0x3F])
        if size != block:
            head += struct.pack(">H", size - 1)
        frame = bytearray(head + bytes([_crc(head, 0x07, 8)]))
        samples = struct.pack(f">{size}h", *(tone[(start + i) % period] for i in range(size)))
        frame += (b"\x02" + samples) * 2  # a verbatim subframe for each channel
        frame += struct.pack(">H", _crc(frame, 0x8005, 16))
        out += frame
    with open(path, "wb") as flac:
        flac.write(out)
    return total


def id3_and_lame_tags(mp3):
    """The ID3v2 frames Debian's mutagen reads from the file, and the LAME tag's ReplayGain."""
    script = ("import json,sys\nfrom mutagen.id3 import ID3\n"
              "t=ID3(sys.argv[1],translate=False)\n"
              "print(json.dumps({'version':list(t.version),'frames':{(f.FrameID+(':'+f.desc if f.FrameID=='TXXX' "
              "else '')):[str(x) for x in f.text] for f in t.values()}}))")
    done = subprocess.run(["/usr/bin/python3", "-c", script, mp3], capture_output=True, timeout=30)
    check(done.returncode == 0, f"mutagen cannot read {mp3}: {done.stderr.decode(errors='replace')}")
    tags = json.loads(done.stdout)
    with open(mp3, "rb") as f:
        data = f.read()
    size = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
    lame = data.find(b"LAME", size, size + 400)
    check(lame > 0, "no LAME tag after the ID3v2 tag")
    field = struct.unpack(">H", data[lame + 15:lame + 17])[0]
    gain = None if field >> 13 != 1 else (-1 if field & 0x200 else 1) * (field & 0x1FF) / 10
    return tags, gain


def wav_length(path):
    with wave.open(path, "rb") as decoded:
        return decoded.getnframes(), decoded.getframerate(), decoded.getnchannels()


# --- Scenarios -----------------------------------------------------------------------------------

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


def first_start(s):
    """The window as a first start shows it, and the settings file its close writes."""
    check(not os.path.exists(s.settings_file()), "a settings file before the first start")
    gui = s.start()
    session = s.session

    check(session.title(gui.window) == TITLE, f"title {session.title(gui.window)!r}")
    check((gui.width, gui.height) == CLIENT_SIZE, f"client area {gui.width}x{gui.height}")
    hints = session.run(["xprop", "-id", str(gui.window), "WM_NORMAL_HINTS"])
    check("minimum size: 542 by 440" in hints and "maximum size: 542 by 440" in hints,
          f"the window can be resized: {hints}")
    actions = session.run(["xprop", "-id", str(gui.window), "_NET_WM_ALLOWED_ACTIONS"])
    check("MAXIMIZE" not in actions and "_NET_WM_ACTION_MINIMIZE" in actions,
          f"allowed actions: {actions}")

    # The focus starts in Entrada, and the line shows the default options.
    session.type("tema.wav")
    gui.expect_line('Nuxa.exe -b 128 -m j -d 48 -lpf on "tema.wav"', "the line after typing a name")

    check(not os.path.exists(s.settings_file()), "the settings were written before the close")
    gui.close_with_alt_f4()
    with open(s.settings_file(), "rb") as written:
        contents = written.read()
    check(contents == FIRST_RUN_SETTINGS,
          f"settings after a first run ({len(contents)} bytes): {contents!r}")
    check(len(contents) == 148, f"{len(contents)} bytes")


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


def centred(s):
    """The window's outer frame centred on the screen at its first show, and the message box's."""
    gui = s.start()
    session = s.session
    check_centred(session, gui.window, "the main window")
    _, _, width, height = session.client_geometry(gui.window)
    check((width, height) == CLIENT_SIZE, f"client area {width}x{height}")

    # No encoder in the program's folder: the plain message box says so.
    encoder = os.path.join(s.program_folder, "Nuxa.exe")
    if os.path.exists(encoder):
        os.remove(encoder)
    session.type("tema.wav")
    gui.click("Comenzar")
    box = session.wait_window("Nuxa Encoder GUI")
    session.wait_active(box, "the message box")
    check_centred(session, box, "the message box")
    session.keys("Return")
    session.wait_no_window("Nuxa Encoder GUI")
    gui.close_with_alt_f4()


def lower_half_picture(s, gui, name):
    """The window below the file names, as drawn: the options, the command line and the button."""
    s.session.run(["xdotool", "mousemove", "0", "0"])  # no hover, no hint
    time.sleep(0.5)
    path = os.path.join(s.options.out_dir, name)
    s.session.run(["import", "-window", str(gui.window), "-crop", "542x232+0+208", "+repage", path])
    return path


def qt_switches_ignored(s):
    """Qt's own switches on the command line change nothing: the title stays, nothing is mirrored."""
    gui = s.start()
    plain = lower_half_picture(s, gui, "sin_argumentos.png")
    gui.close_with_alt_f4()
    for number, args in enumerate((["-reverse"], ["-qwindowtitle", "Otro"],
                                   ["-reverse", "-qwindowtitle", "Otro", "-style", "fusion", "x.wav"])):
        gui = s.start(args=args)  # waits for the window under its own title
        check(s.session.title(gui.window) == TITLE, f"{args}: title {s.session.title(gui.window)!r}")
        shot = lower_half_picture(s, gui, f"con_argumentos_{number}.png")
        done = subprocess.run(["compare", "-metric", "AE", plain, shot, "null:"], capture_output=True)
        differing = done.stderr.decode(errors="replace").strip()
        check(differing == "0", f"{args}: {differing} pixels differ from a start without arguments")
        gui.close_with_alt_f4()


def chooser_and_options(s):
    """An input chosen with "Examinar...", the bars moved with keys, options clicked."""
    session = s.session
    folder = os.path.join(s.work, "mis temas")
    os.makedirs(folder)
    source = os.path.join(folder, "tema uno.wav")
    write_sine_wav(source, 0.1)
    base = os.path.join(folder, "tema uno")
    gui = s.start()

    gui.choose_file("Button1", source, completes=True)
    line = f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{base}.mp3"'
    gui.expect_line(line, "the line after choosing the input")

    # Reading the line puts the focus into Mensajes; each step starts again from Entrada and
    # tabs over Button1, Salida and Button2 to TrackBar1.
    gui.tab_from_entrada(4, "Left")
    gui.expect_line(line.replace("-b 128", "-b 112"), "bitrate bar one step left")
    gui.tab_from_entrada(4, "Right", "Right")
    line = line.replace("-b 128", "-b 160")
    gui.expect_line(line, "bitrate bar two steps right")
    # TrackBar2 starts at its last position: Right leaves it there, Left goes to 44 kHz.
    gui.tab_from_entrada(5, "Right", "Right", "Left")
    line = line.replace("-d 48", "-d 44")
    gui.expect_line(line, "frequency bar at its end, then one step left")

    # A click anywhere in a check box's rectangle toggles it, far from its caption too.
    gui.click("Psico", dx=s.places["Psico"][2] - 4)
    line = line.replace(" -lpf on", " -nopsy -lpf on")
    gui.expect_line(line, "Psico unchecked with the mouse")

    gui.click("Wave", dx=8)
    with_wave = line.replace(" -lpf on", " -lpf on -riff wave")
    gui.expect_line(with_wave, "Wave checked")
    gui.click("CambiarExtension", dx=8)
    gui.expect_line(with_wave.replace(f'"{base}.mp3"', f'"{base}_mp3.wav"'),
                    "the output switched to WAV beside an input of the same name")
    gui.click("Wave", dx=8)
    gui.expect_line(line, "Wave unchecked, the output back to MP3")
    gui.close_with_alt_f4()


def chooser_enter_into_list(s):
    """Enter pressed while the chooser's completion list is open, then a click in the window."""
    folder = os.path.join(s.work, "entrada")
    os.makedirs(folder)
    source = os.path.join(folder, "tema.wav")
    write_sine_wav(source, 0.1)
    gui = s.start()
    gui.choose_file("Button1", source, completes=True, close_list=False)
    gui.click("Psico", dx=8)
    gui.expect_line(f'Nuxa.exe -b 128 -m j -d 48 -nopsy -lpf on "{source}" "{folder}/tema.mp3"',
                    "the first click after the chooser")
    gui.close_with_alt_f4()


def settings_restored(s):
    """Options changed by keys and clicks are saved at the close and restored at the next start."""
    session = s.session
    gui = s.start()
    session.type("x.wav")
    session.keys("Tab", "Tab", "Tab", "Tab", "Left", "Left")      # TrackBar1: 128 -> 96
    session.keys("Tab", "Tab", "Down")                            # Formato: J-Stereo -> Stereo
    gui.click("Filtro", dx=8)
    gui.click("UtVBR", dx=8)
    line = 'Nuxa.exe -b 96 -m s -d 48 -v 4 -lpf off "x.wav"'
    gui.expect_line(line, "the changed options")
    gui.close_with_alt_f4()
    saved = (b"Bitrate=96\r\nFrecuencia=48\r\nFormato=Stereo\r\nUtVBR=1\r\nVBR=4\r\nPsico=1\r\n"
             b"Filtro=0\r\nVerificar=1\r\nWave=0\r\nCambiarExtension=0\r\nDesenfatizar=0\r\nDesenf=n\r\n")
    with open(s.settings_file(), "rb") as written:
        contents = written.read()
    check(contents == saved, f"saved settings: {contents!r}")

    gui = s.start()
    session.type("x.wav")
    gui.expect_line(line, "the line after a restart")
    gui.close_with_alt_f4()
    with open(s.settings_file(), "rb") as written:
        check(written.read() == saved, "the restored options were not saved back unchanged")


def parse_exec(value):
    """The argument vector of a desktop entry's Exec value, as a launcher reads it."""
    value = value.replace("\\\\", "\\")         # the string's own escapes
    args, current, quoted, i, started = [], "", False, 0, False
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current += value[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                current += c
        elif c == '"':
            quoted, started = True, True
        elif c == " ":
            if started or current:
                args.append(current)
            current, started = "", False
        else:
            current += c
        i += 1
    check(not quoted, f"unterminated quote in Exec={value}")
    if started or current:
        args.append(current)
    return [a.replace("%%", "%") for a in args if not re.fullmatch(r"%[fFuUick]", a)]


def installed(s):
    """`cmake --install` into a prefix, and the program started from its menu entry."""
    options = s.options
    prefix = os.path.join(s.work, "raíz con espacio")
    done = subprocess.run([options.cmake, "--install", options.build_dir, "--prefix", prefix],
                          capture_output=True, timeout=120)
    check(done.returncode == 0, f"cmake --install failed: {done.stdout.decode()} {done.stderr.decode()}")

    program_dir = os.path.join(prefix, "lib", "nuxagui")
    program = os.path.join(program_dir, "NuxaGUI")
    check(os.path.isfile(program) and os.access(program, os.X_OK), "no lib/nuxagui/NuxaGUI")
    if os.path.isfile(s.encoder):
        check(os.path.isfile(os.path.join(program_dir, "Nuxa.exe")), "Nuxa.exe is not beside NuxaGUI")
    link = os.path.join(prefix, "bin", "NuxaGUI")
    check(os.path.islink(link), "bin/NuxaGUI is no link")
    check(not os.path.isabs(os.readlink(link)), f"the link is absolute: {os.readlink(link)}")
    check(os.path.samefile(link, program), "bin/NuxaGUI does not lead to lib/nuxagui/NuxaGUI")

    entry_path = os.path.join(prefix, "share", "applications", "nuxagui.desktop")
    with open(entry_path, encoding="utf-8") as entry_file:
        lines = entry_file.read().splitlines()
    check(lines and lines[0] == "[Desktop Entry]", f"no [Desktop Entry] group: {lines[:1]}")
    entry = dict(line.split("=", 1) for line in lines[1:] if "=" in line and not line.startswith("#"))
    for key, value in (("Type", "Application"), ("Name", "Nuxa Encoder GUI"),
                       ("Categories", "AudioVideo;Audio;"), ("Terminal", "false")):
        check(entry.get(key) == value, f"{key}={entry.get(key)!r} in the menu entry")
    check(entry.get("Comment"), "the menu entry has no Comment")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "32x32", "apps", entry.get("Icon", "") + ".png")
    with open(icon, "rb") as installed_icon, \
            open(os.path.join(options.source_dir, "src", "app", "images", "icon.png"), "rb") as source_icon:
        check(installed_icon.read() == source_icon.read(), "the installed icon differs from the program's")

    argv = parse_exec(entry["Exec"])
    check(argv == [link], f"Exec={entry['Exec']} runs {argv}, not the link {link}")
    check(entry.get("TryExec") == link, f"TryExec={entry.get('TryExec')}")

    # Started as the menu starts it, from elsewhere: the program's folder is where the real
    # executable lies, so the settings go there and neither beside the link nor into the cwd.
    elsewhere = os.path.join(s.work, "otra carpeta")
    os.makedirs(elsewhere)
    gui = s.start(cwd=elsewhere, program=argv[0])
    gui.close_with_alt_f4()
    with open(os.path.join(program_dir, "NuxaGUI.ini"), "rb") as written:
        check(written.read() == FIRST_RUN_SETTINGS, "settings in lib/nuxagui differ from a first run's")
    for wrong in (os.path.join(prefix, "bin"), elsewhere):
        check(not os.path.exists(os.path.join(wrong, "NuxaGUI.ini")), f"settings written into {wrong}")


# --- The Debian package --------------------------------------------------------------------------

class UnpackedPackage:
    """The .deb made from the build tree with cpack and unpacked with dpkg-deb -x into the
    scenario's folder, so that nothing of the system changes. Its program runs as a user who may
    not write the program's folder: nobody when the tests run as root (as in CI), else the user
    running them, with that folder made read-only."""

    def __init__(self, s):
        self.scenario = s
        options = s.options
        cpack = os.path.join(os.path.dirname(options.cmake), "cpack") if os.path.isabs(options.cmake) else "cpack"
        made = os.path.join(s.work, "paquete")
        done = subprocess.run([cpack, "-G", "DEB", "--config", os.path.join(options.build_dir, "CPackConfig.cmake"),
                               "-B", made], capture_output=True, timeout=300)
        check(done.returncode == 0, f"cpack failed: {done.stdout.decode()} {done.stderr.decode()}")
        debs = [name for name in os.listdir(made) if name.endswith(".deb")]
        check(len(debs) == 1 and re.fullmatch(r"nuxagui_[0-9.]+_[a-z0-9]+\.deb", debs[0]), f"cpack made {debs}")
        self.deb = os.path.join(made, debs[0])
        self.root = os.path.join(s.work, "raíz")
        done = subprocess.run(["dpkg-deb", "-x", self.deb, self.root], capture_output=True, timeout=60)
        check(done.returncode == 0, f"dpkg-deb -x failed: {done.stderr.decode()}")
        self.program_dir = os.path.join(self.root, "usr", "lib", "nuxagui")
        self.entry = os.path.join(self.root, "usr", "share", "applications", "nuxagui.desktop")
        self._prepare_user(s)

    def _prepare_user(self, s):
        # The scenario's folder is root's own (0700): the user must reach the program and its home.
        os.chmod(s.work, 0o755)
        self.home = os.path.join(s.work, "usuario")
        runtime = os.path.join(s.work, "usuario-runtime")
        for folder in (self.home, runtime):
            os.makedirs(folder, mode=0o700)
        self.popen = {}
        uid = os.geteuid()
        if uid == 0:
            nobody = pwd.getpwnam("nobody")
            uid = nobody.pw_uid
            for folder in (self.home, runtime):
                os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            self.popen.update(user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[])
        else:
            os.chmod(self.program_dir, 0o555)
        self.uid = uid
        info = os.stat(self.program_dir)
        check(info.st_uid != uid or not info.st_mode & 0o200, "the program's folder is the user's to write")
        check(not info.st_mode & 0o022, "the program's folder can be written by others")
        self.popen["env"] = dict(s.session.env, HOME=self.home, XDG_RUNTIME_DIR=runtime,
                                 XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                                 XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                                 XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                                 XDG_STATE_HOME=os.path.join(self.home, ".local", "state"))

    def in_root(self, path):
        """Where a path the package names (/usr/...) lies in the unpacked tree."""
        check(os.path.isabs(path), f"{path} is no absolute path")
        return os.path.join(self.root, path.lstrip("/"))

    def start(self, cwd, program=None, path_first=None):
        """NuxaGUI started as the user; `path_first` goes in front of PATH."""
        popen = dict(self.popen)
        if path_first:
            popen["env"] = dict(popen["env"], PATH=path_first + os.pathsep + popen["env"]["PATH"])
        gui = self.scenario.start(cwd=cwd, program=program or self.in_root("/usr/bin/NuxaGUI"), **popen)
        with open(f"/proc/{gui.process.pid}/status") as status:
            real_uid = re.search(r"^Uid:\s+(\d+)", status.read(), re.M).group(1)
        check(int(real_uid) == self.uid, f"NuxaGUI runs as user {real_uid}, not {self.uid}")
        return gui

    def cleanup(self):
        os.chmod(self.program_dir, 0o755)


def no_message(session, when):
    """The program's plain message boxes carry the application's title alone."""
    boxes = session.find_window("^" + ere_escape("Nuxa Encoder GUI") + "$")
    check(not boxes, f"a message box {when}")


def restart_keeps_an_option(s, package, start):
    """`start(n)` starts the program for the n-th time: UtVBR ticked in the first run is ticked in
    the second, the file lies in the user's own folder, and no message shows on the way."""
    session = s.session
    line = 'Nuxa.exe -b 128 -m j -d 48 -v 4 -lpf on "x.wav"'
    gui = start(1)
    no_message(session, "at the first start")
    session.type("x.wav")
    gui.click("UtVBR", dx=8)
    gui.expect_line(line, "UtVBR ticked")
    gui.close_with_alt_f4()
    no_message(session, "at the close")
    saved = os.path.join(package.home, ".config", "NuxaGUI", "NuxaGUI.ini")
    check(os.path.isfile(saved), f"no {saved}")
    with open(saved, "rb") as written:
        contents = written.read()
    check(contents == FIRST_RUN_SETTINGS.replace(b"UtVBR=0", b"UtVBR=1"), f"saved settings: {contents!r}")
    check(not os.path.exists(os.path.join(package.program_dir, "NuxaGUI.ini")),
          "settings written into the read-only program folder")

    gui = start(2)
    no_message(session, "at the second start")
    session.type("x.wav")
    gui.expect_line(line, "the line after the restart")
    gui.close_with_alt_f4()


def with_package(scenario):
    def run(s):
        package = UnpackedPackage(s)
        try:
            scenario(s, package)
        finally:
            package.cleanup()
    run.__doc__ = scenario.__doc__
    return run


@with_package
def package_system_wide(s, package):
    """The package's program started by another user from its own read-only folder."""
    for tool, args in (("desktop-file-validate", [package.entry]),
                       ("appstreamcli", ["validate", "--no-net", *[
                           os.path.join(package.root, "usr", "share", "metainfo", name)
                           for name in os.listdir(os.path.join(package.root, "usr", "share", "metainfo"))]])):
        check(shutil.which(tool), f"{tool} is missing (scripts/deps.sh test installs it)")
        done = subprocess.run([tool, *args], capture_output=True, timeout=60)
        check(done.returncode == 0, f"{tool}: {done.stdout.decode()} {done.stderr.decode()}")
    # The package says what the program encodes: audio files of every kind it reads, not WAV alone.
    described = subprocess.run(["dpkg-deb", "-f", package.deb, "Description"], capture_output=True, timeout=60)
    description = " ".join(described.stdout.decode().split())
    check(described.returncode == 0 and "audio files (WAV, FLAC, AIFF, Ogg" in description
          and "WAV files" not in description, f"the package's description: {description}")
    restart_keeps_an_option(s, package, lambda n: package.start(cwd=package.program_dir))


@with_package
def package_menu_entry(s, package):
    """The package's menu entry, started as a desktop starts it: in the user's home."""
    with open(package.entry, encoding="utf-8") as entry_file:
        entry = dict(line.split("=", 1) for line in entry_file.read().splitlines()[1:] if "=" in line)
    argv = parse_exec(entry["Exec"])
    check(argv == ["/usr/bin/NuxaGUI"] and entry.get("TryExec") == "/usr/bin/NuxaGUI",
          f"Exec={entry['Exec']} TryExec={entry.get('TryExec')}")
    check(os.path.isfile(package.in_root(f"/usr/share/icons/hicolor/32x32/apps/{entry['Icon']}.png")),
          f"no icon {entry['Icon']}")
    restart_keeps_an_option(s, package, lambda n: package.start(cwd=package.home, program=package.in_root(argv[0])))


@with_package
def package_shell_elsewhere(s, package):
    """NuxaGUI typed in a shell whose current folder is neither the program's nor the home."""
    folders = [os.path.join(s.work, name) for name in ("carpeta uno", "carpeta dos")]
    for folder in folders:
        os.makedirs(folder)

    def from_shell(n):
        shell = ["/bin/sh", "-c", 'cd "$1" && exec NuxaGUI', "sh", folders[n - 1]]
        return package.start(cwd=package.home, program=shell, path_first=package.in_root("/usr/bin"))
    restart_keeps_an_option(s, package, from_shell)
    for folder in folders:
        check(not os.listdir(folder), f"something written into {folder}: {os.listdir(folder)}")


def find_encoder(gui, timeout=20.0):
    def running():
        for pid, name, state in gui.children():
            if name == "Nuxa.exe" and state != "Z":
                return pid
        return None
    return poll("Nuxa.exe to run", running, timeout=timeout, interval=0.002)


def wait_ended(pid, timeout=60.0):
    def ended():
        try:
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True
    poll(f"Nuxa.exe ({pid}) to end", ended, timeout=timeout)


def decoded_length(s, mp3, name):
    decoded = os.path.join(s.work, name)
    done = subprocess.run(["mpg123", "-q", "-w", decoded, mp3], capture_output=True, timeout=60)
    check(done.returncode == 0, f"mpg123 cannot decode {mp3}: {done.stderr.decode(errors='replace')}")
    return wav_length(decoded)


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


def press_console_button(session, console):
    """A click on the window's one button at its bottom right: "Cancelar" while the encoder runs,
    "Cerrar" once it has ended (the layout's margin and half a button in from the corner)."""
    left, top, width, height = session.client_geometry(console)
    session.click(left + width - 9 - 30, top + height - 9 - 12)


def bar_readings(session, console, pid, enough):
    """The bar's values, read from the title while the encoder runs, until `enough` says so or the
    encoder has ended."""
    readings = []

    def done():
        try:
            with open(f"/proc/{pid}/stat") as stat:
                ended = stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            ended = True
        value = bar_value(session, console)
        if value is not None and (not readings or readings[-1] != value):
            readings.append(value)
        return ended or enough(readings)
    poll("the encoder to move its bar", done, timeout=120, interval=0.02)
    return readings


def encode(s):
    """A real encode through ¡Comenzar!, its window shown while it runs, the MP3 decoded back."""
    s.require_encoder_run()
    session = s.session
    source = os.path.join(s.work, "seno de prueba.wav")
    # Long enough for the bar to be read several times while it moves.
    seconds = 120
    write_sine_wav(source, seconds)
    output = os.path.join(s.work, "seno de prueba.mp3")
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)
    line = f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{output}"'
    gui.expect_line(line, "the line before the run")

    gui.click("Comenzar")
    # Held still, the encoder is running for as long as the checks below take.
    pid = find_encoder(gui)
    os.kill(pid, signal.SIGSTOP)
    try:
        console = wait_console(session, "seno de prueba.wav")
        check(os.path.exists(f"/proc/{pid}"), "the encoder's window came after the encoder")
        check_beside(s, gui, console)
        # The window goes on answering while it waits for the encoder.
        gui.click("Filtro", dx=8)
        gui.expect_line(line.replace("-lpf on", "-lpf off"), "an option changed during the run")
        gui.click("Filtro", dx=8)
    finally:
        os.kill(pid, signal.SIGCONT)
    # The bar moves with the encoder's status line, up only, and ends full.
    readings = bar_readings(session, console, pid, lambda values: False)
    wait_ended(pid)
    check(len(readings) >= 2 and readings == sorted(readings) and readings[0] < 100,
          f"the bar read {readings} while the encoder ran")

    frames, rate, channels = decoded_length(s, output, "decodificado.wav")
    check((rate, channels) == (48000, 2), f"decoded {rate} Hz, {channels} channels")
    # 48 kHz from 44.1 kHz: the length in seconds survives, to within one MP3 frame.
    check(abs(frames / rate - seconds) <= 1152 / rate,
          f"decoded {frames / rate:.4f} s from a {seconds} s input")

    # The encoder's window stays after the end, its title without a percentage, showing what the
    # encoder printed.
    poll("the title without a percentage", lambda: session.find_window(
        "^" + ere_escape("Nuxa.exe - seno de prueba.wav") + "$") == [console])
    # The click into the main window above put it in front; Alt+Tab brings the other back.
    session.keys("alt+Tab")
    session.wait_active(console, "the encoder's window")
    left, top, width, height = session.client_geometry(console)
    shown = session.copy_text_at(left + width // 2, top + height // 4)
    check(shown.startswith(f'Codificando "{source}"') and "\nTerminado: " in shown,
          f"the encoder's window shows:\n{shown}")
    session.screenshot(os.path.join(s.options.out_dir, "ended.png"))
    # Its button now reads "Cerrar": a click closes the window.
    press_console_button(session, console)
    poll("the encoder's window to close", lambda: console not in session.find_window("."))
    gui.close_with_alt_f4()
    check(os.path.getsize(output) > 0, "empty output")


def encode_main_closed(s):
    """The main window closed during a real encode: the encoder's window stays with its result, and
    the program ends only when the user closes that window too."""
    s.require_encoder_run()
    session = s.session
    source = os.path.join(s.work, "cerrado antes.wav")
    write_sine_wav(source, 20)
    output = os.path.join(s.work, "cerrado antes.mp3")
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)
    gui.click("Comenzar")
    pid = find_encoder(gui)
    os.kill(pid, signal.SIGSTOP)
    try:
        console = wait_console(session, "cerrado antes.wav")
        gui.click("Label6")  # the main window in front again: a click on a caption
        session.alt_f4(gui.window, "the main window", lambda: gui.window not in session.find_window("."))
        check(gui.process.poll() is None, "NuxaGUI ended with its main window while the encoder ran")
        check(console in session.find_window("."), "the encoder's window went with the main window")
        check(os.path.isfile(s.settings_file()), "the main window's close saved no settings")
    finally:
        os.kill(pid, signal.SIGCONT)
    wait_ended(pid)
    poll("the title without a percentage", lambda: session.find_window(
        "^" + ere_escape("Nuxa.exe - cerrado antes.wav") + "$") == [console])
    # Well after the end: the program and the result are still there.
    time.sleep(1.5)
    check(gui.process.poll() is None, f"NuxaGUI ended with the encoder ({gui.process.returncode})")
    check(console in session.find_window("."), "the encoder's window closed at the end")
    check(os.path.getsize(output) > 0, "empty output")
    left, top, width, height = session.client_geometry(console)
    shown = session.copy_text_at(left + width // 2, top + height // 4)
    check("\nTerminado: " in shown, f"the encoder's window shows:\n{shown}")
    session.screenshot(os.path.join(s.options.out_dir, "ended.png"))
    session.wait_active(console, "the encoder's window")
    session.keys("Escape")  # "Cerrar"
    poll("NuxaGUI to end with its last window", lambda: gui.process.poll() is not None)
    check(gui.process.returncode == 0, f"NuxaGUI ended with {gui.process.returncode}")


def encode_cancel(s):
    """"Cancelar" in the encoder's window stops a real encode and leaves no file behind."""
    s.require_encoder_run()
    session = s.session
    folder = os.path.join(s.work, "para cancelar")
    os.makedirs(folder)
    source = os.path.join(folder, "largo.wav")
    write_sine_wav(source, 600)
    output = os.path.join(folder, "largo.mp3")
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)
    gui.expect_line(f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{output}"', "the line before the run")

    gui.click("Comenzar")
    pid = find_encoder(gui)
    console = wait_console(session, "largo.wav")
    check_beside(s, gui, console)
    readings = bar_readings(session, console, pid, lambda values: len(values) >= 2)
    check(len(readings) >= 2 and readings[0] < readings[1] < 100,
          f"the bar read {readings} before the cancel")
    check(os.path.exists(f"/proc/{pid}"), f"the encoder ended by itself at {readings[-1]} %")

    press_console_button(session, console)
    wait_ended(pid, timeout=20)
    # The window stays to say how it ended; the title drops its percentage.
    poll("the title without a percentage", lambda: session.find_window(
        "^" + ere_escape("Nuxa.exe - largo.wav") + "$") == [console])
    left = sorted(os.listdir(folder))
    check(left == ["largo.wav"], f"the cancelled encode left {left}")
    session.screenshot(os.path.join(s.options.out_dir, "cancelled.png"))
    session.wait_active(console, "the encoder's window")
    session.keys("Escape")  # now "Cerrar"
    poll("the encoder's window to close", lambda: console not in session.find_window("."))
    gui.close_with_alt_f4()


def overwrite_question(s):
    """An existing output: "&No" leaves it, "&Sí" encodes over it."""
    s.require_encoder_run()
    session = s.session
    source = os.path.join(s.work, "corto.wav")
    seconds = 1.5
    write_sine_wav(source, seconds)
    output = os.path.join(s.work, "corto.mp3")
    old = b"no es un mp3\n"
    with open(output, "wb") as existing:
        existing.write(old)
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)

    gui.click("Comenzar")
    question = session.wait_window("Confirmación")
    session.wait_active(question, "the overwrite question")
    check_centred(session, question, "the overwrite question")
    session.keys("alt+n")
    session.wait_no_window("Confirmación")
    # The window takes the next click only after the question's handler returned.
    gui.expect_line(f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{output}"', "the line after No")
    check(not [c for c in gui.children() if c[1] == "Nuxa.exe"], "the encoder ran after No")
    check(not session.find_window("Nuxa\\.exe - "), "an encoder window after No")
    with open(output, "rb") as kept:
        check(kept.read() == old, "the output changed after No")

    gui.click("Comenzar")
    question = session.wait_window("Confirmación")
    session.wait_active(question, "the overwrite question")
    session.keys("Return")  # "&Sí" is the default button
    console = wait_console(session, "corto.wav")
    poll("the output to be replaced", lambda: not [c for c in gui.children() if c[1] == "Nuxa.exe"]
         and os.path.getsize(output) != len(old))
    frames, rate, _ = decoded_length(s, output, "corto-decodificado.wav")
    check(abs(frames / rate - seconds) <= 1152 / rate, f"decoded {frames / rate:.4f} s after Sí")
    session.close_active(console, "the encoder's window")
    gui.close_with_alt_f4()


def wait_output(gui, output):
    """The run's end: no encoder left running and its output in place (renamed there at the end)."""
    poll(f"{output} to be written", lambda: os.path.exists(output)
         and not [c for c in gui.children() if c[1] == "Nuxa.exe" and c[2] != "Z"], timeout=60)


def flac_with_tags(s):
    """A tagged FLAC chosen in the window becomes an MP3 with the same tags and a ReplayGain."""
    s.require_encoder_run()
    session = s.session
    source = os.path.join(s.work, "cancion etiquetada.flac")
    seconds = 6
    tags = {"TITLE": "Canción de prueba", "ARTIST": "Вера Брежнева 歌手", "ALBUM": "Ελληνικά",
            "DATE": "2021", "TRACKNUMBER": "7", "GENRE": "Flamenco", "COMMENT": "en directo"}
    frames_in = write_tagged_flac(source, seconds, tags)
    output = os.path.join(s.work, "cancion etiquetada.mp3")
    gui = s.start()
    # The chooser shows WAV files first: the FLAC is not offered for completion, only typed.
    gui.choose_file("Button1", source, completes=False)
    gui.expect_line(f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{output}"', "the line for the FLAC")

    gui.click("Comenzar")
    console = session.wait_window("Nuxa.exe - cancion etiquetada.flac")
    wait_output(gui, output)
    frames, rate, channels = decoded_length(s, output, "flac-decodificado.wav")
    check(abs(frames / rate - frames_in / 44100) <= 1152 / rate, f"decoded {frames / rate:.4f} s")

    found, gain = id3_and_lame_tags(output)
    check(found["version"][:2] == [2, 3], f"ID3v2 version {found['version']}")
    expected = {"TIT2": tags["TITLE"], "TPE1": tags["ARTIST"], "TALB": tags["ALBUM"], "TYER": tags["DATE"],
                "TRCK": tags["TRACKNUMBER"], "TCON": tags["GENRE"], "COMM": tags["COMMENT"]}
    for frame, text in expected.items():
        check(found["frames"].get(frame) == [text], f"{frame}: {found['frames'].get(frame)}, not {text}")
    written = found["frames"].get("TXXX:REPLAYGAIN_TRACK_GAIN", [""])[0]
    check(written.endswith(" dB"), f"REPLAYGAIN_TRACK_GAIN: {written!r}")
    check(gain is not None and abs(gain - float(written[:-3])) < 0.051,
          f"the LAME tag's gain {gain} against the ID3v2 tag's {written}")
    check("REPLAYGAIN_TRACK_PEAK" in "".join(found["frames"]), "no REPLAYGAIN_TRACK_PEAK")
    session.close_active(console, "the encoder's window")
    gui.close_with_alt_f4()


def riff_plays_in_gstreamer(s):
    """-riff wave outputs of streams of odd and even length, made through the window, play in GStreamer."""
    s.require_encoder_run()
    if not shutil.which("gst-launch-1.0"):
        raise Failure("gst-launch-1.0 is missing (scripts/deps.sh test installs it)")
    session = s.session
    gui = s.start()
    gui.click("Wave", dx=8)
    # 44.1 kHz: a frame at 128 kbps takes 417 or 418 bytes, so the stream's length comes out
    # odd or even with the input's length (at 48 kHz every frame takes 384).
    gui.tab_from_entrada(5, "Left")
    parities = set()
    for seconds in (2.0, 2.5, 3.0, 3.5):
        source = os.path.join(s.work, f"tono {seconds}.wav")
        output = os.path.join(s.work, f"tono {seconds}.mp3")
        frames_in = write_sine_wav(source, seconds)
        gui.choose_file("Button1", source, completes=True)
        gui.expect_line(f'Nuxa.exe -b 128 -m j -d 44 -lpf on -riff wave "{source}" "{output}"', "the -riff line")
        gui.click("Comenzar")
        console = session.wait_window(f"Nuxa.exe - tono {seconds}.wav")
        wait_output(gui, output)
        session.close_active(console, "the encoder's window")
        session.wait_active(gui.window, "the main window")
        with open(output, "rb") as riff:
            data = riff.read()
        size = struct.unpack("<I", data[66:70])[0]
        check(data[:4] == b"RIFF" and data[62:66] == b"data" and size % 2 == 0, f"{output}: data chunk of {size}")
        info = max(data.find(b"Info", 70, 70 + 60), data.find(b"Xing", 70, 70 + 60))
        counted = struct.unpack(">I", data[info + 12:info + 16])[0]  # the Info tag's byte count
        check(counted == size, f"{output}: a stream of {counted} bytes in a data chunk of {size}")
        # The library's own stream, as a plain MP3 of the same line holds it, is of odd length
        # for some inputs: the -riff wave file evens it by its last frame.
        plain = os.path.join(s.work, "plano.mp3")
        done = subprocess.run([s.encoder, "-b", "128", "-m", "j", "-d", "44", "-lpf", "on", source, plain],
                              capture_output=True, timeout=120)
        check(done.returncode == 0, f"the plain encode of {source}: {done.stderr.decode(errors='replace')}")
        with open(plain, "rb") as mp3:
            made = mp3.read()
        tag = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(made[6:10])) if made[:3] == b"ID3" else 0
        parities.add((len(made) - tag) % 2)
        raw = os.path.join(s.work, "gst.raw")
        done = subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={output}", "!", "decodebin", "!",
                               "audioconvert", "!", "audio/x-raw,format=S16LE,channels=2", "!", "filesink",
                               f"location={raw}"], capture_output=True, timeout=60)
        check(done.returncode == 0, f"GStreamer cannot play {output}: {done.stdout.decode(errors='replace')}")
        played = os.path.getsize(raw) // 4
        check(played == frames_in, f"GStreamer played {played} samples of {frames_in}")
    check(parities == {0, 1}, f"streams of one parity only: {parities}")
    gui.close_with_alt_f4()


# --- Accessibility ---------------------------------------------------------------------------------

# Roles of the controls a screen reader stops at: each must carry a name of its own.
NAMED_ROLES = {"text", "push button", "slider", "combo box", "check box", "progress bar", "frame", "image"}


def accessible_tree(pyatspi, app):
    """Every node under the application as (role, name, description, value, node); value is the
    Value interface's current value, or None."""
    found = []

    def walk(node):
        value = None
        try:
            value = node.queryValue().currentValue
        except NotImplementedError:
            pass
        found.append((node.getRoleName(), node.name, node.description, value, node))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child)
    walk(app)
    return found


def find_application(pyatspi, name, pid):
    def found():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.name == name and app.get_process_id() == pid:
                    return app
            except Exception:  # noqa: BLE001 - an application that went away meanwhile
                continue
        return None
    return poll(f"{name} on the accessibility bus", found, timeout=30)


def check_named(tree, expected, what):
    """`expected`: (role, name) pairs that must each appear once; every control of a named role
    must have a name."""
    pairs = [(role, name) for role, name, _, _, _ in tree]
    for role, name in expected:
        check(pairs.count((role, name)) == 1,
              f"{what}: expected one {role} named {name!r}; the tree holds:\n" + "\n".join(map(repr, pairs)))
    unnamed = [(role, name) for role, name in pairs if role in NAMED_ROLES and not name.strip()]
    check(not unnamed, f"{what}: controls without a name: {unnamed}")


def node(tree, role, name):
    return next(entry for entry in tree if entry[0] == role and entry[1] == name)


def bus_processes(home):
    """The D-Bus launcher and daemons running with `home` as their HOME, as (pid, name)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
            if name not in ("dbus-launch", "dbus-daemon"):
                continue
            with open(f"/proc/{entry}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
        except OSError:
            continue
        if b"HOME=" + os.fsencode(home) in variables:
            found.append((int(entry), name))
    return found


def no_session_bus(s):
    """Started on a display without a session bus address, the program starts no bus of its own
    (D-Bus's autolaunch through X11), so that nothing of it outlives the program."""
    session = s.session
    session.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    home = session.env["HOME"]
    check(not bus_processes(home), f"a bus of this home before the start: {bus_processes(home)}")
    try:
        gui = s.start()
        # Qt's accessibility bridge asks for the session bus while the window's controls are made,
        # and an autolaunch answers only once its daemon runs: by the time the window shows, it
        # would be there.
        launched = bus_processes(home)
        gui.close_with_alt_f4()
        check(not launched, f"the program started a session bus of its own: {launched}")
        check(not bus_processes(home), f"a bus outlives the program: {bus_processes(home)}")
        check(not os.path.exists(os.path.join(home, ".dbus")), "the program wrote ~/.dbus")
    finally:
        # What a failed run left runs with this scenario's own home: it is ours to end.
        for pid, _ in bus_processes(home):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def accessibility(s):
    """The window and the encoder's window as a screen reader reads them through AT-SPI: every
    control's role and name, the bars by the value the user chose."""
    s.require_encoder_run()
    try:
        import pyatspi  # noqa: PLC0415 - only this scenario needs it
    except ImportError as error:
        raise Failure(f"python3-pyatspi is missing (scripts/deps.sh test installs it): {error}")
    session = s.session
    gui = s.start()
    app = find_application(pyatspi, "Nuxa Encoder GUI", gui.process.pid)

    def window_tree(title):
        def found():
            for entry in accessible_tree(pyatspi, app):
                if entry[0] == "frame" and entry[1] == title:
                    return accessible_tree(pyatspi, entry[4])
            return None
        return poll(f"the window {title!r} in the accessibility tree", found, timeout=20)

    tree = window_tree(TITLE)
    check_named(tree, [
        ("frame", TITLE),
        ("text", "Archivo de entrada"), ("push button", "Examinar el archivo de entrada"),
        ("text", "Archivo de salida"), ("push button", "Examinar el archivo de salida"),
        ("slider", "Bitrate"), ("slider", "Frecuencia"),
        ("combo box", "Formato de salida"), ("check box", " Utilizar VBR"), ("combo box", "Calidad"),
        ("check box", "Modo Psico-Acústico"), ("check box", "Filtro 16 Khz"),
        ("check box", "Avisar antes de sobreescribir fichero de salida"),
        ("check box", "Salida en formato RIFF/WAVE "), ("check box", "Desenfatizar"),
        ("combo box", "Modo de desenfatizado"), ("check box", "Cambiar extensión del fichero de salida a WAV"),
        ("push button", "¡Comenzar!"), ("text", "Línea de comandos"),
    ], "the main window")
    for name, value, text in (("Bitrate", 128, "128 kbps"), ("Frecuencia", 48, "48 kHz")):
        _, _, description, current, _ = node(tree, "slider", name)
        check(current == value and description.startswith(text + ". "),
              f"the {name} bar reads {current} ({description!r}), not {text}")

    # The user's move of a bar reaches the reader as the value chosen.
    gui.tab_from_entrada(4, "End")
    poll("the bitrate bar to read 320 kbps", lambda: (lambda entry: entry[3] == 320 and
         entry[2].startswith("320 kbps. "))(node(window_tree(TITLE), "slider", "Bitrate")), timeout=20)

    source = os.path.join(s.work, "leido.wav")
    write_sine_wav(source, 1.5)
    gui.choose_file("Button1", source, completes=True)
    gui.click("Comenzar")
    console = wait_console(session, "leido.wav")
    poll("the encoder's run to end", lambda: session.find_window(
        "^" + ere_escape("Nuxa.exe - leido.wav") + "$") == [console])
    console_title = "Nuxa.exe - leido.wav"
    poll("the encoder window's buttons", lambda: ("push button", "Cerrar") in
         [(e[0], e[1]) for e in window_tree(console_title)], timeout=20)
    tree = window_tree(console_title)
    check_named(tree, [
        ("frame", console_title), ("text", "Salida del codificador"), ("progress bar", "Progreso"),
        ("push button", "Abrir carpeta"), ("push button", "Cerrar"),
    ], "the encoder's window")
    check(any(role == "label" and name.startswith("El codificador terminó correctamente.")
              for role, name, _, _, _ in tree), "the encoder's window reads no result")
    session.close_active(console, "the encoder's window")
    gui.close_with_alt_f4()


def batch(s):
    """A folder of 20 files, all chosen at once in the real chooser: the list beside the window, one
    question for the outputs that exist, two encoders at a time at most and never two on one output,
    every output decoded to its input's length, and the notice at the end on a session bus of the
    scenario's own, read with dbus-monitor, once the program's windows are no longer active."""
    s.require_encoder_run()
    session = s.session
    folder = os.path.join(s.work, "lote de prueba")
    os.makedirs(folder)
    names = [f"tema {i:02d}.wav" for i in range(1, 21)]
    lengths = {}
    # Long enough that the batch is still running when its windows have been put away.
    for i, name in enumerate(names):
        lengths[name] = write_sine_wav(os.path.join(folder, name), 10 + (i % 4) * 2.5)
    outputs = {name: os.path.join(folder, name[:-4] + ".mp3") for name in names}
    old = b"no es un mp3\n"
    for name in names[3:6]:
        with open(outputs[name], "wb") as existing:
            existing.write(old)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, env=session.env, start_new_session=True)
    session.processes.append(bus)
    address = bus.stdout.readline().decode().strip()
    check(address, "no session bus")
    monitor_log = os.path.join(s.options.out_dir, "notify.log")
    with open(monitor_log, "wb") as log:
        monitor = subprocess.Popen(["dbus-monitor", "--address", address,
                                    "interface='org.freedesktop.Notifications',member='Notify'"],
                                   stdout=log, stderr=subprocess.STDOUT, env=session.env, start_new_session=True)
    session.processes.append(monitor)
    gui = s.start(env=dict(session.env, DBUS_SESSION_BUS_ADDRESS=address))

    # Into the folder, then every file of it picked together, as the chooser's list writes them.
    gui.click("Button1")
    chooser = session.wait_window("Abrir")
    session.wait_active(chooser, "the file chooser")
    session.type(folder + "/")
    time.sleep(0.5)
    if gui.popups():
        session.keys("Escape")
        poll("the completion list to close", lambda: not gui.popups())
    session.keys("Return")
    time.sleep(0.5)
    session.type(" ".join(f'"{name}"' for name in names))
    time.sleep(0.3)
    if gui.popups():
        session.keys("Escape")
        poll("the completion list to close", lambda: not gui.popups())
    session.keys("Return")
    poll("the file chooser to close", lambda: not session.find_window("^Abrir$"))

    # The list shows before anything is written, beside the window and off its buttons.
    listing = poll("the list of files", lambda: (session.find_window("^Archivos a codificar$") or [None])[0])
    check_beside(s, gui, listing)
    check(all(os.path.getsize(outputs[name]) == len(old) for name in names[3:6])
          and not any(os.path.exists(outputs[name]) for name in names[:3] + names[6:]),
          "something was written before the start")
    gui.expect_line(f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{os.path.join(folder, names[0])}" '
                    f'"{outputs[names[0]]}"', "the first file's line")

    gui.click("Comenzar")
    question = session.wait_window("Confirmación")
    session.wait_active(question, "the one question")
    session.keys("alt+t")  # "Sobreescribir &todos"
    session.wait_no_window("Confirmación")
    # The user turns to something else: no window of the program is active when the batch ends.
    for window in (listing, gui.window):
        session.run(["xdotool", "windowminimize", str(window)])

    most = 0
    shared = []
    def ended():
        nonlocal most
        running = [c for c in gui.children() if c[1] == "Nuxa.exe" and c[2] != "Z"]
        most = max(most, len(running))
        writing = []
        for pid, _, _ in running:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")
            except OSError:
                continue
            if len(arguments) >= 2:  # empty while the process is being made or unmade
                writing.append(arguments[-2])
        if len(set(writing)) != len(writing):
            shared.append(writing)
        return not running and all(os.path.exists(outputs[name]) and os.path.getsize(outputs[name]) != len(old)
                                   for name in names)
    poll("the queue to end", ended, timeout=120, interval=0.01)
    def notice():
        with open(monitor_log, "rb") as log:
            return b'string "20 archivos codificados"' in log.read()
    poll("the notice on the session bus", notice, timeout=10)
    # Back to the program: the list, then the main window in front.
    for window in (listing, gui.window):
        session.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
    session.wait_active(gui.window, "the main window")
    poll("the title without a percentage", lambda: session.find_window("^Archivos a codificar$") == [listing])
    check(1 <= most <= 2, f"{most} encoders ran at once")
    check(not shared, f"two encoders wrote one output: {shared}")
    check(not session.find_window("^Confirmación$"), "more than one question")
    for name in names:
        frames, rate, channels = decoded_length(s, outputs[name], "decodificado.wav")
        seconds = lengths[name] / 44100
        check(channels == 2 and abs(frames / rate - seconds) <= 1152 / rate,
              f"{name}: decoded {frames / rate:.4f} s from a {seconds} s input")
    session.screenshot(os.path.join(s.options.out_dir, "batch.png"))
    gui.close_with_alt_f4()


SCENARIOS = {
    "batch": batch,
    "first_start": first_start,
    "centred": centred,
    "qt_switches_ignored": qt_switches_ignored,
    "chooser_and_options": chooser_and_options,
    "chooser_enter_into_list": chooser_enter_into_list,
    "settings_restored": settings_restored,
    "installed": installed,
    "encode": encode,
    "encode_cancel": encode_cancel,
    "encode_main_closed": encode_main_closed,
    "overwrite_question": overwrite_question,
    "flac_with_tags": flac_with_tags,
    "riff_plays_in_gstreamer": riff_plays_in_gstreamer,
    "accessibility": accessibility,
    "no_session_bus": no_session_bus,
    "package_system_wide": package_system_wide,
    "package_menu_entry": package_menu_entry,
    "package_shell_elsewhere": package_shell_elsewhere,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True, help="the build's program folder")
    parser.add_argument("--ui-file", required=True, help="the window's design, for the controls' places")
    parser.add_argument("--out-dir", required=True, help="logs and screenshots of failures go here")
    parser.add_argument("--source-dir", help="the project's sources")
    parser.add_argument("--build-dir", help="the build tree that `cmake --install` installs")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    options = parser.parse_args()

    for tool in ("Xvfb", "openbox", "xdotool", "xclip", "xprop", "xwininfo", "import", "compare", "mpg123"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is missing (scripts/deps.sh test installs it)")
            return 1

    out_dir = os.path.join(options.out_dir, options.scenario)
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    options.out_dir = out_dir
    work = tempfile.mkdtemp(prefix="nuxa-e2e-")
    session = scenario = None
    try:
        session = Session(work, out_dir)
        if options.scenario == "accessibility":
            # Run under dbus-run-session: the program and the reader meet on its session bus, where
            # the accessibility bus is started on demand.
            address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
            if not address or address == "disabled:":
                raise Failure("no session bus: run this scenario under dbus-run-session")
            session.env["DBUS_SESSION_BUS_ADDRESS"] = address
            session.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            # The reader asks the session bus for the accessibility bus, as the program does.
            os.environ.pop("DISPLAY", None)
        scenario = Scenario(options, session, work)
        SCENARIOS[options.scenario](scenario)
        print(f"PASS: {options.scenario}")
        return 0
    except Skipped as reason:
        print(f"SKIP: {options.scenario}: {reason}")
        return SKIP
    except Exception as error:  # noqa: BLE001 - every failure gets its screenshot
        print(f"FAIL: {options.scenario}: {error}")
        if not isinstance(error, Failure):
            traceback.print_exc()
        if session:
            shot = os.path.join(out_dir, "failure.png")
            session.screenshot(shot)
            print(f"screenshot: {shot}")
        print(f"logs: {out_dir}")
        return 1
    finally:
        if scenario:
            scenario.cleanup()
        if session:
            session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
