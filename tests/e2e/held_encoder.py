"""The real encoder held still from its start and let go in measured steps.

A scenario that must see the encoder while it runs (its bar moving, a cancel in mid-run, the main
window closed under it) cannot count on the input being long enough: on many cores a long input is
encoded in a fraction of a second. So the program folder gets a small launcher under the encoder's
name that stops itself before it becomes the real encoder (same pid, same arguments), and the
scenario gives it processor time a few milliseconds at a time, as much as the machine's speed makes
of them. It is also kept to two cores (it then encodes on two threads): on a loaded machine the
scenario may be late to hold it again, and two cores are all it can have gained meanwhile.
"""

import glob
import os
import signal
import stat
import time

from harness import Failure, poll

# Stops itself at once; the scenario's SIGCONT lets it become the real encoder, under the same pid
# and name, with the arguments the window gave.
LAUNCHER = """#!/bin/sh
kill -STOP $$
exec "$(dirname "$0")/real/Nuxa.exe" "$@"
"""

def hold_encoder(s):
    """Puts the launcher in place of the program folder's Nuxa.exe, the real one beside it."""
    s.require_encoder_run()
    real = os.path.join(s.program_folder, "real")
    os.makedirs(real, exist_ok=True)
    encoder = os.path.join(s.program_folder, "Nuxa.exe")
    os.replace(encoder, os.path.join(real, "Nuxa.exe"))
    with open(encoder, "w") as launcher:
        launcher.write(LAUNCHER)
    os.chmod(encoder, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)


def process_state(pid):
    """The state letter of /proc/PID/stat ("R", "S", "T", "Z"...), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def has_ended(pid):
    return process_state(pid) in (None, "Z")


def wait_ended(pid, timeout=60.0):
    poll(f"Nuxa.exe ({pid}) to end", lambda: has_ended(pid), timeout=timeout)


def stopped_encoders(gui):
    return [pid for pid, name, state in gui.children() if name == "Nuxa.exe" and state == "T"]


class HeldEncoder:
    """One run of the launcher, found while it holds itself still."""

    def __init__(self, gui, timeout=20.0):
        self.pid = poll("Nuxa.exe to start and hold", lambda: (stopped_encoders(gui) or [None])[0],
                        timeout=timeout)
        # Still the launcher's one thread: the encoder it becomes, and every thread it makes, keep it.
        os.sched_setaffinity(self.pid, set(sorted(os.sched_getaffinity(0))[:2]))

    def ended(self):
        return has_ended(self.pid)

    def cpu_ns(self):
        """Processor time of all its threads so far, in nanoseconds."""
        total = 0
        for path in glob.glob(f"/proc/{self.pid}/task/*/schedstat"):
            try:
                with open(path) as schedstat:
                    total += int(schedstat.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # a thread that ended meanwhile
        return total

    def all_stopped(self):
        states = []
        for path in glob.glob(f"/proc/{self.pid}/task/*/stat"):
            try:
                with open(path) as stat_file:
                    states.append(stat_file.read().rsplit(")", 1)[1].split()[0])
            except (OSError, IndexError):
                pass
        return all(state in ("T", "Z", "X") for state in states)

    def step(self, budget_ns=3_000_000):
        """Lets it run until its threads have used `budget_ns` more processor time (or it ended),
        then holds it again and waits until every thread stands still."""
        start = self.cpu_ns()
        os.kill(self.pid, signal.SIGCONT)
        while not self.ended() and self.cpu_ns() - start < budget_ns:
            time.sleep(0.0002)
        if self.ended():
            return
        os.kill(self.pid, signal.SIGSTOP)
        poll(f"Nuxa.exe ({self.pid}) to stand still", lambda: self.ended() or self.all_stopped(),
             timeout=20, interval=0.001)

    def steps(self, read, enough, budget_ns=2_000_000, pause=0.02):
        """Steps it, calling `read` after each step, until `enough(values)` holds or it ended.
        The values are those `read` gave that differ from the one before (None is not kept).
        The encoder prints its status at most every quarter second of wall time: held `pause`
        seconds for every step, it cannot go far between two of its lines."""
        values = []
        while not self.ended():
            self.step(budget_ns)
            time.sleep(pause)
            value = read()
            if value is not None and (not values or values[-1] != value):
                values.append(value)
            if enough(values):
                break
        return values

    def wait_signal_pending(self, number, what):
        """Until `number` waits to be delivered to the held process (the window sent it)."""
        bit = 1 << (number - 1)

        def pending():
            try:
                with open(f"/proc/{self.pid}/status") as status:
                    for line in status:
                        if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) & bit:
                            return True
            except OSError:
                raise Failure(f"Nuxa.exe ({self.pid}) went away before {what}")
            return False
        poll(what, pending)

    def release(self):
        try:
            os.kill(self.pid, signal.SIGCONT)
        except ProcessLookupError:
            pass


def release_stopped(gui):
    """Lets every held encoder of the program go on; how many it found."""
    found = stopped_encoders(gui)
    for pid in found:
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
    return len(found)
