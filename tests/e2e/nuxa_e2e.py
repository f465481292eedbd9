#!/usr/bin/env python3
"""End-to-end scenarios: the built programs driven as a person would, in a real X session.

Each scenario starts its own Xvfb (on a free display) with openbox, copies NuxaGUI and Nuxa.exe
into a temporary program folder, and drives the window with real input events only: xdotool
clicks at the controls' places, typed text and keys; the command line is read back by copying it
out of Mensajes (a click, Ctrl+A, Ctrl+C) and asking xclip.

The harness is harness.py, the audio files audio.py, the encoder held in steps held_encoder.py;
the scenarios are grouped by subject in *_scenario(s).py.

Usage: nuxa_e2e.py --bin-dir DIR --ui-file main_window.ui --out-dir DIR [...] SCENARIO
Exit codes: 0 passed, 1 failed, 77 skipped (a piece the scenario needs is not built yet).
"""

import argparse
import os
import shutil
import sys
import tempfile
import traceback

import accessibility_scenario
import batch_scenario
import encode_scenarios
import install_scenarios
import window_scenarios
from harness import SKIP, Failure, Scenario, Session, Skipped

SCENARIOS = {
    "first_start": window_scenarios.first_start,
    "centred": window_scenarios.centred,
    "qt_switches_ignored": window_scenarios.qt_switches_ignored,
    "chooser_and_options": window_scenarios.chooser_and_options,
    "chooser_enter_into_list": window_scenarios.chooser_enter_into_list,
    "settings_restored": window_scenarios.settings_restored,
    "no_session_bus": window_scenarios.no_session_bus,
    "installed": install_scenarios.installed,
    "package_system_wide": install_scenarios.package_system_wide,
    "package_menu_entry": install_scenarios.package_menu_entry,
    "package_shell_elsewhere": install_scenarios.package_shell_elsewhere,
    "encode": encode_scenarios.encode,
    "encode_cancel": encode_scenarios.encode_cancel,
    "encode_main_closed": encode_scenarios.encode_main_closed,
    "overwrite_question": encode_scenarios.overwrite_question,
    "flac_with_tags": encode_scenarios.flac_with_tags,
    "riff_plays_in_gstreamer": encode_scenarios.riff_plays_in_gstreamer,
    "accessibility": accessibility_scenario.accessibility,
    "batch": batch_scenario.batch,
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
