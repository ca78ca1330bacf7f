#!/usr/bin/env python3
"""Shows the plug-in's own UI in jalv.gtk3, a real LV2 host, on an X server and a JACK server of
the check's own (Xvfb, and JACK's dummy driver), and looks at it as a user would:

- jalv sets the Attack port to 250 ms as it starts; the UI's window shows the editor exactly
  as zubhost shows TESSALY.so's editor with Attack at that value, pixel for pixel;
- a drag on the Hold knob, real pointer input through XTest, moves the knob as the same drag
  moves it in zubhost's editor.

All three programs are stopped at the end, however the check ends.

    jalv_editor.py BUNDLE-DIRECTORY VOCABULARIES-DIRECTORY ZUBHOST TESSALY.so X11_PROBE
"""

import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from check_report import finish
from jack_server import GIVE_UP_SECONDS, start_jack, stop

PLUGIN = "urn:korvane:tessaly"
EDITOR_SIZE = ("280", "198")
HOLD_DRAG = ("110,60", "110,100")
# Only a hung program meets these: every wait below ends on what it waits for.
PICTURE_SECONDS = 20


def start_display(started):
    """A private Xvfb; its display name once it accepts clients."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(xvfb)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start a display")
        number += chunk
    os.close(read_end)
    return ":" + number.decode().strip()


def wait_for_window(env, probe):
    """The editor's window, as its id; it shows once jalv has loaded the UI."""
    deadline = time.monotonic() + GIVE_UP_SECONDS
    while time.monotonic() < deadline:
        found = subprocess.run([probe, "find", *EDITOR_SIZE], env=env, capture_output=True,
                               text=True)
        if found.returncode == 0:
            return found.stdout.split()[0]
        time.sleep(0.1)
    raise RuntimeError("jalv.gtk3 showed no window of the editor's size")


def picture(env, probe, window, path):
    subprocess.run([probe, "grab", window, path], env=env, check=True)
    with open(path, "rb") as file:
        return file.read()


def zubhost_picture(env, zubhost, library, options, path):
    subprocess.run([zubhost, "editor", library, *options, "--screenshot", path], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    return pixels(path)


def pixels(path):
    """The PNG's size and its filtered rows: zubhost and the probe both write pictures through
    cairo, whose rows filter alike, so two pictures are equal when these are."""
    data = open(path, "rb").read()
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            size = struct.unpack(">II", data[at + 8:at + 16])
        if kind == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return size, zlib.decompress(b"".join(chunks))


def run(bundle, vocabularies, zubhost, library, probe, started, scratch):
    display = start_display(started)
    server = f"tessaly-editor-test-{os.getpid()}"
    env = dict(os.environ, DISPLAY=display, JACK_DEFAULT_SERVER=server,
               JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1",
               LV2_PATH=os.path.dirname(bundle) + ":" + vocabularies)
    start_jack(env, server, started)
    jalv = subprocess.Popen(["jalv.gtk3", "-c", "attack=250", PLUGIN], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    started.append(jalv)
    window = wait_for_window(env, probe)

    problems = []
    # Attack 250 ms is the parameter's middle.
    expected = zubhost_picture(env, zubhost, library, ["--set", "0=0.5"],
                               os.path.join(scratch, "expected.png"))
    shown = os.path.join(scratch, "shown.png")
    if not wait_for_picture(env, probe, window, shown, expected):
        problems.append("the UI in jalv.gtk3 does not show the editor as zubhost shows it with "
                        "Attack at 250 ms")
    subprocess.run([probe, "drag", window, *HOLD_DRAG], env=env, check=True)
    dragged = zubhost_picture(env, zubhost, library,
                              ["--set", "0=0.5", "--drag", ":".join(HOLD_DRAG)],
                              os.path.join(scratch, "dragged.png"))
    if not wait_for_picture(env, probe, window, os.path.join(scratch, "after.png"), dragged):
        problems.append("a drag on the Hold knob in jalv.gtk3 does not move it as it moves in "
                        "zubhost's editor")
    return problems


def wait_for_picture(env, probe, window, path, expected):
    """True once the window shows `expected`; the editor repaints at its next idles."""
    deadline = time.monotonic() + PICTURE_SECONDS
    while True:
        picture(env, probe, window, path)
        if pixels(path) == expected:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def main():
    bundle, vocabularies, zubhost, library, probe = sys.argv[1:6]
    started = []
    try:
        with tempfile.TemporaryDirectory() as scratch:
            problems = run(bundle, vocabularies, zubhost, library, probe, started, scratch)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        problems = [str(error)]
    finally:
        for process in reversed(started):
            stop(process)
    return finish(problems, "jalv.gtk3 shows the editor", "jalv.gtk3 does not show the editor")


if __name__ == "__main__":
    sys.exit(main())
