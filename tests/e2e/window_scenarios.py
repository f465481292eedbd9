"""The window on its own: its first start, its place, its options and its settings file."""

import os
import signal
import subprocess

from audio import write_sine_wav
from harness import CLIENT_SIZE, FIRST_RUN_SETTINGS, TITLE, check, check_centred, poll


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
    """The window below the file names, as drawn: the options, the command line and the button.
    Taken again until two pictures in a row agree, so a repaint still on its way is not caught."""
    path = os.path.join(s.options.out_dir, name)
    taken = []

    def settled():
        shot = f"{path}.{len(taken)}.png"
        s.session.run(["import", "-window", str(gui.window), "-crop", "542x232+0+208", "+repage", shot])
        taken.append(shot)
        if len(taken) < 2:
            return False
        done = subprocess.run(["compare", "-metric", "AE", taken[-2], shot, "null:"], capture_output=True)
        return done.stderr.decode(errors="replace").strip() == "0"
    poll("the window to stand still", settled, timeout=20, interval=0.1)
    os.replace(taken[-1], path)
    for shot in taken[:-1]:
        os.remove(shot)
    return path


def qt_switches_ignored(s):
    """Qt's own switches on the command line change nothing: the title stays, nothing is mirrored."""
    # The pointer off every control before the first window opens: no hover, no hint in the pictures.
    s.session.run(["xdotool", "mousemove", "0", "0"])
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
