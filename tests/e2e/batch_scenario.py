"""Many files in one go: the list, the one question, the queue and the notice."""

import os
import subprocess
import time

from audio import decoded_length, write_sine_wav
from harness import check, check_beside, poll
from held_encoder import hold_encoder, release_stopped


def batch(s):
    """A folder of 20 files, all chosen at once in the real chooser: the list beside the window, one
    question for the outputs that exist, no more encoders at once than cores and never two on one output,
    every output decoded to its input's length, and the notice at the end on a session bus of the
    scenario's own, read with dbus-monitor, once the program's windows are no longer active."""
    s.require_encoder_run()
    session = s.session
    folder = os.path.join(s.work, "lote de prueba")
    os.makedirs(folder)
    names = [f"tema {i:02d}.wav" for i in range(1, 21)]
    lengths = {}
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
    # Every encoder holds still at its start until the windows have been put away.
    hold_encoder(s)
    gui = s.start(env=dict(session.env, DBUS_SESSION_BUS_ADDRESS=address))

    # Into the folder, then every file of it picked together, as the chooser's list writes them.
    gui.click("Button1")
    chooser = session.wait_window("Abrir")
    session.wait_active(chooser, "the file chooser")
    session.type(folder + "/")
    # The folder's files are offered as they are typed; the list is closed before Enter, which then
    # opens the folder. The keys after it reach the chooser in order, once it is in the folder.
    poll("the chooser's completion list", gui.popups)
    session.keys("Escape")
    poll("the completion list to close", lambda: not gui.popups())
    session.keys("Return")
    session.type(" ".join(f'"{name}"' for name in names))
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
    # The user turns to another program's window: none of the program's is active when the batch
    # ends, as the window manager sees it.
    other = subprocess.Popen(["xmessage", "-title", "Otro programa", "otra cosa"], env=session.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    session.processes.append(other)
    elsewhere = session.wait_window("Otro programa")
    session.run(["xdotool", "windowactivate", "--sync", str(elsewhere)], check=False)
    session.wait_active(elsewhere, "the other program's window")
    # Qt takes its windows for inactive only once the focus has stayed away for 400 ms (its X11
    # layer waits that long for the focus to come back to another of them), and nothing outside
    # the program shows when that has happened: the encoders, held until now, go on after more
    # than that, once the focus is seen to have stayed away.
    time.sleep(1.0)
    session.wait_active(elsewhere, "the other program's window, still")

    most = 0
    shared = []
    def ended():
        nonlocal most
        release_stopped(gui)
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
    check(1 <= most <= len(os.sched_getaffinity(0)), f"{most} encoders ran at once")
    check(not shared, f"two encoders wrote one output: {shared}")
    check(not session.find_window("^Confirmación$"), "more than one question")
    for name in names:
        frames, rate, channels = decoded_length(s, outputs[name], "decodificado.wav")
        seconds = lengths[name] / 44100
        check(channels == 2 and abs(frames / rate - seconds) <= 1152 / rate,
              f"{name}: decoded {frames / rate:.4f} s from a {seconds} s input")
    session.screenshot(os.path.join(s.options.out_dir, "batch.png"))
    gui.close_with_alt_f4()
