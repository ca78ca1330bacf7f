#!/usr/bin/env python3
"""Renders a file of silence through the plug-in with lv2apply, the ports set on its command line,
and checks that it ran clean and wrote silence of the input's length.

    lv2apply_silence.py BUNDLE-DIRECTORY VOCABULARIES-DIRECTORY WORK-DIRECTORY
"""

import os
import subprocess
import sys
import wave

from check_report import finish

PLUGIN = "urn:korvane:tessaly"
FRAMES = 48000 + 123
NO_MAP_NOTE = ("Tessaly: the host offers no URID map (http://lv2plug.in/ns/ext/urid#map), "
               "so no MIDI note can open the gate\n")
SETTINGS = [("attack", "20"), ("hold", "0.25"), ("release", "0.5"), ("hold_mode", "1"),
            ("note_to_attack", "64"), ("note_to_release", "10"), ("velocity_to_vca", "127")]


def write_silence(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(48000)
        out.writeframes(bytes(4 * FRAMES))


def main():
    bundle, vocabularies, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "silence.wav")
    target = os.path.join(work, "gated.wav")
    write_silence(source)
    if os.path.exists(target):
        os.remove(target)
    command = ["lv2apply", "-i", source, "-o", target]
    for symbol, value in SETTINGS:
        command += ["-c", symbol, value]
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle) + ":" + vocabularies)
    result = subprocess.run(command + [PLUGIN], capture_output=True, text=True, env=env)
    problems = []
    # lv2apply offers the plug-in no URID map, which the plug-in notes once.
    said = result.stdout + result.stderr.replace(NO_MAP_NOTE, "", 1)
    if result.returncode != 0 or said:
        problems.append(f"lv2apply ended with status {result.returncode}: "
                        f"{result.stdout}{result.stderr}")
    elif not os.path.exists(target):
        problems.append("lv2apply wrote no output")
    else:
        with wave.open(target, "rb") as out:
            frames, channels = out.getnframes(), out.getnchannels()
            data = out.readframes(frames)
        if (frames, channels) != (FRAMES, 2):
            problems.append(f"the output has {frames} frames of {channels} channels, "
                            f"not {FRAMES} of 2")
        if any(data):
            problems.append("the output of silence is not silent")
    return finish(problems, "lv2apply ran clean", "lv2apply failed")


if __name__ == "__main__":
    sys.exit(main())
