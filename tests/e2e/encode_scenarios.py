"""One file encoded through ¡Comenzar!: the encoder's window, a cancel, the question, tags."""

import os
import shutil
import signal
import struct
import subprocess

from audio import decoded_length, id3_and_lame_tags, write_sine_wav, write_tagged_flac
from harness import (Failure, bar_value, check, check_beside, check_centred, ere_escape, poll,
                     press_console_button, wait_console)
from held_encoder import HeldEncoder, hold_encoder, wait_ended


def encode(s):
    """A real encode through ¡Comenzar!, its window shown while it runs, the MP3 decoded back."""
    hold_encoder(s)
    session = s.session
    source = os.path.join(s.work, "seno de prueba.wav")
    seconds = 45
    write_sine_wav(source, seconds)
    output = os.path.join(s.work, "seno de prueba.mp3")
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)
    line = f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{output}"'
    gui.expect_line(line, "the line before the run")

    gui.click("Comenzar")
    # Held still from its start, the encoder is running for as long as the checks below take.
    held = HeldEncoder(gui)
    console = wait_console(session, "seno de prueba.wav")
    check_beside(s, gui, console)
    # The window goes on answering while it waits for the encoder.
    gui.click("Filtro", dx=8)
    gui.expect_line(line.replace("-lpf on", "-lpf off"), "an option changed during the run")
    gui.click("Filtro", dx=8)
    # The bar moves with the encoder's status line, up only, while the encoder is let go a few
    # milliseconds of processor time at a time.
    readings = held.steps(lambda: bar_value(session, console), lambda values: False)
    wait_ended(held.pid)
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
    hold_encoder(s)
    session = s.session
    source = os.path.join(s.work, "cerrado antes.wav")
    write_sine_wav(source, 20)
    output = os.path.join(s.work, "cerrado antes.mp3")
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)
    gui.click("Comenzar")
    held = HeldEncoder(gui)
    try:
        console = wait_console(session, "cerrado antes.wav")
        gui.click("Label6")  # the main window in front again: a click on a caption
        session.alt_f4(gui.window, "the main window", lambda: gui.window not in session.find_window("."))
        check(gui.process.poll() is None, "NuxaGUI ended with its main window while the encoder ran")
        check(console in session.find_window("."), "the encoder's window went with the main window")
        check(os.path.isfile(s.settings_file()), "the main window's close saved no settings")
    finally:
        held.release()
    wait_ended(held.pid)
    poll("the title without a percentage", lambda: session.find_window(
        "^" + ere_escape("Nuxa.exe - cerrado antes.wav") + "$") == [console])
    check(os.path.getsize(output) > 0, "empty output")
    # The program answers the copy after the end: it did not end with the encoder.
    left, top, width, height = session.client_geometry(console)
    shown = session.copy_text_at(left + width // 2, top + height // 4)
    check("\nTerminado: " in shown, f"the encoder's window shows:\n{shown}")
    check(gui.process.poll() is None, f"NuxaGUI ended with the encoder ({gui.process.returncode})")
    check(console in session.find_window("."), "the encoder's window closed at the end")
    session.screenshot(os.path.join(s.options.out_dir, "ended.png"))
    session.wait_active(console, "the encoder's window")
    session.keys("Escape")  # "Cerrar"
    poll("NuxaGUI to end with its last window", lambda: gui.process.poll() is not None)
    check(gui.process.returncode == 0, f"NuxaGUI ended with {gui.process.returncode}")


def encode_cancel(s):
    """"Cancelar" in the encoder's window stops a real encode and leaves no file behind."""
    hold_encoder(s)
    session = s.session
    folder = os.path.join(s.work, "para cancelar")
    os.makedirs(folder)
    source = os.path.join(folder, "largo.wav")
    write_sine_wav(source, 120)
    output = os.path.join(folder, "largo.mp3")
    gui = s.start()
    gui.choose_file("Button1", source, completes=True)
    gui.expect_line(f'Nuxa.exe -b 128 -m j -d 48 -lpf on "{source}" "{output}"', "the line before the run")

    gui.click("Comenzar")
    held = HeldEncoder(gui)
    console = wait_console(session, "largo.wav")
    check_beside(s, gui, console)
    readings = held.steps(lambda: bar_value(session, console), lambda values: len(values) >= 2)
    check(not held.ended(), f"the encoder ended by itself at {readings} %")
    check(len(readings) >= 2 and readings[0] < readings[1] < 100,
          f"the bar read {readings} before the cancel")

    # Pressed while the encoder is held: it gets the window's request as soon as it goes on.
    press_console_button(session, console)
    held.wait_signal_pending(signal.SIGTERM, "the window's request to stop")
    held.release()
    wait_ended(held.pid, timeout=20)
    # The window stays to say how it ended; the title drops its percentage.
    poll("the title without a percentage", lambda: session.find_window(
        "^" + ere_escape("Nuxa.exe - largo.wav") + "$") == [console])
    left = sorted(os.listdir(folder))
    check(left == ["largo.wav"], f"the cancelled encode left {left}")
    left, top, width, height = session.client_geometry(console)
    shown = session.copy_text_at(left + width // 2, top + height // 4)
    check("Cancelado" in shown, f"the encoder's window shows:\n{shown}")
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
