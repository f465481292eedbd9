"""The program installed: from the build tree, and from its Debian package."""

import os
import pwd
import re
import shutil
import subprocess

from harness import FIRST_RUN_SETTINGS, check, ere_escape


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
    # The menu entry in Spanish for a Spanish desktop too, not only as its untranslated default.
    with open(package.entry, encoding="utf-8") as entry:
        keys = {line.split("=", 1)[0] for line in entry.read().splitlines() if "=" in line}
    check({"Name[es]", "Comment[es]"} <= keys, f"the menu entry has no Name[es]/Comment[es]: {sorted(keys)}")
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
