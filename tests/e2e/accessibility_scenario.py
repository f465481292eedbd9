"""Both windows as a screen reader reads them, through AT-SPI."""

import os

from audio import write_sine_wav
from harness import Failure, TITLE, check, ere_escape, poll, wait_console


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


# Each list as the Tabs from Entrada and the keys that change its item (the check box before a
# list turned on first), and its name before and after.
LIST_CHANGES = (
    (6, ("Down",), "Formato de salida: J-Stereo", "Formato de salida: Stereo"),
    (7, ("space", "Tab", "Down"), "Calidad: 4", "Calidad: 5"),
    (13, ("space", "Tab", "Down"), "Modo de desenfatizado: n", "Modo de desenfatizado: c"),
)


class Heard:
    """What a reader that caches names and waits for announcements hears: each AT-SPI name change
    (the object's new name) and each notification shown (the texts of its labels). Listening
    starts before the program does: Qt's bridge sends only the events it knows are listened to."""
    EVENTS = ("object:property-change:accessible-name", "object:state-changed:showing")

    def __init__(self, pyatspi):
        from gi.repository import GLib  # noqa: PLC0415 - pyatspi's own main context
        self.pyatspi, self.context = pyatspi, GLib.MainContext.default()
        self.names, self.notices = [], []
        pyatspi.Registry.registerEventListener(self.hear, *self.EVENTS)

    def hear(self, event):
        try:
            if event.type.startswith("object:property-change"):
                self.names.append(event.source.name)
            if event.detail1 and event.source.getRoleName() == "notification":
                self.notices.append(" ".join(" ".join(text.split()) for role, text, _, _, _
                                             in accessible_tree(self.pyatspi, event.source) if role == "label"))
        except Exception:  # noqa: BLE001 - an object that went away meanwhile
            pass

    def pump(self):
        while self.context.iteration(False):
            pass
        return self

    def name_told(self, name):
        return name in self.pump().names

    def told_again(self, start):
        """A notification shown, then told again reading `start` first (its texts are read when
        heard, so the first may read what it said then)."""
        notices = self.pump().notices
        return len(notices) >= 2 and notices[-1].startswith(start)


def check_lists_by_keyboard(heard, gui, window_tree):
    """A list's item changed with the keys reaches the reader in the list's name, and the change is
    told as a change of name."""
    def combo_names():
        return {name for role, name, _, _, _ in window_tree(TITLE) if role == "combo box"}
    for tabs, keys, before, after in LIST_CHANGES:
        check(before in combo_names(), f"no list reads {before!r}: {sorted(combo_names())}")
        gui.tab_from_entrada(tabs, *keys)
        poll(f"the list to read {after!r}", lambda after=after: after in combo_names(), timeout=20)
        poll(f"a name change to {after!r}", lambda after=after: heard.name_told(after), timeout=20)


def choose_files(s, gui, folder, names):
    """Every file of `names` in `folder` picked together in the input chooser."""
    session = s.session
    gui.click("Button1")
    session.wait_active(session.wait_window("Abrir"), "the file chooser")
    session.type(folder + "/")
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


def check_list_window(s, gui, heard, window_tree):
    """The list is a window to a reader, and its end is told as a notification with the count."""
    folder = os.path.join(s.work, "lista")
    os.makedirs(folder)
    names = ["uno.wav", "dos.wav"]
    for name in names:
        write_sine_wav(os.path.join(folder, name), 1.0)
    choose_files(s, gui, folder, names)
    tree = window_tree("Archivos a codificar")
    check_named(tree, [("frame", "Archivos a codificar")], "the list's window")
    # The list's notification was shown with the window, before the tree above was read: what
    # has been heard by now is from before the start.
    told = len(heard.pump().notices)
    gui.click("Comenzar")
    poll("the list's end told as a notification", lambda: any(
        notice.startswith("2 archivos codificados") for notice in heard.pump().notices[told:]), timeout=60)


def accessibility(s):
    """The window and the encoder's window as a screen reader reads them through AT-SPI: every
    control's role and name, the bars by the value the user chose."""
    s.require_encoder_run()
    try:
        import pyatspi  # noqa: PLC0415 - only this scenario needs it
    except ImportError as error:
        raise Failure(f"python3-pyatspi is missing (scripts/deps.sh test installs it): {error}")
    session = s.session
    heard = Heard(pyatspi)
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
        ("combo box", "Formato de salida: J-Stereo"), ("check box", " Utilizar VBR"), ("combo box", "Calidad: 4"),
        ("check box", "Modo Psico-Acústico"), ("check box", "Filtro 16 Khz"),
        ("check box", "Avisar antes de sobreescribir fichero de salida"),
        ("check box", "Salida en formato RIFF/WAVE "), ("check box", "Desenfatizar"),
        ("combo box", "Modo de desenfatizado: n"), ("check box", "Cambiar extensión del fichero de salida a WAV"),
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

    check_lists_by_keyboard(heard, gui, window_tree)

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
    # The result is told as a notification shown, which a reader speaks: the end and what was written.
    # The notification shows with the window, and is told again at the end.
    poll("the result told as a notification", lambda: heard.told_again(
        "El codificador terminó correctamente. Se ha escrito «leido.mp3» ("))
    session.close_active(console, "the encoder's window")

    check_list_window(s, gui, heard, window_tree)
    gui.close_with_alt_f4()
