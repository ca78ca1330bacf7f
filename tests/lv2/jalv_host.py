#!/usr/bin/env python3
"""Runs the plug-in in jalv, a real LV2 host, against a JACK server of its own (the dummy driver,
under a name no other run uses), and checks that jalv shows its ports and applies a preset.
Both programs are stopped at the end, however the check ends.

    jalv_host.py BUNDLE-DIRECTORY VOCABULARIES-DIRECTORY
"""

import os
import re
import selectors
import subprocess
import sys
import time

from jack_server import GIVE_UP_SECONDS, start_jack, stop

PLUGIN = "urn:korvane:tessaly"
CLIENT = "tessaly"
AUDIO_AND_MIDI = ["in_l", "in_r", "out_l", "out_r", "midi_in"]
# Program 1 in the ports' units: Attack 0.5 ms, Hold and Release 1.5 s, the rest 0.
PROGRAM_1 = {"attack": 0.5, "hold": 1.5, "release": 1.5, "hold_mode": 0.0,
             "note_to_attack": 0.0, "note_to_release": 0.0, "velocity_to_vca": 0.0}
# Only a hung program meets this: every wait below ends on what the program writes.


class Output:
    """What a program writes, read as it comes, searched for the text a step waits for."""

    def __init__(self, process):
        self.process = process
        self.selector = selectors.DefaultSelector()
        self.selector.register(process.stdout, selectors.EVENT_READ)
        self.text = ""
        self.seen = 0

    def until(self, pattern):
        return self.until_all([pattern])[0]

    def until_all(self, patterns):
        """The first match of each pattern after what earlier steps read, in any order."""
        expressions = [re.compile(pattern, re.MULTILINE) for pattern in patterns]
        deadline = time.monotonic() + GIVE_UP_SECONDS
        while True:
            matches = [expression.search(self.text, self.seen) for expression in expressions]
            if all(matches):
                self.seen = max(match.end() for match in matches)
                return matches
            if time.monotonic() > deadline or not self.selector.select(deadline - time.monotonic()):
                raise RuntimeError(f"no {patterns!r} in jalv's output:\n{self.text}")
            chunk = os.read(self.process.stdout.fileno(), 65536).decode(errors="replace")
            if not chunk:
                raise RuntimeError(f"jalv ended before {patterns!r}:\n{self.text}")
            self.text += chunk


def controls(output):
    matches = output.until_all([rf"^(?:> )?{symbol} = (\S+)" for symbol in PROGRAM_1])
    return {symbol: float(match.group(1)) for symbol, match in zip(PROGRAM_1, matches)}


def run_plugin(env, server, started):
    start_jack(env, server, started)
    jalv = subprocess.Popen(["stdbuf", "-oL", "jalv", "-x", "-n", CLIENT, PLUGIN], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    started.append(jalv)
    output = Output(jalv)
    output.until(rf"^Plugin:\s+{re.escape(PLUGIN)}")
    output.until(rf"^JACK Name:\s+{CLIENT}$")

    listed = subprocess.run(["jack_lsp", "-s", server], env=env, capture_output=True,
                            text=True, check=True).stdout.split()
    missing = [port for port in AUDIO_AND_MIDI if f"{CLIENT}:{port}" not in listed]
    if missing:
        raise RuntimeError(f"JACK lists no {missing} of jalv's client: {listed}")

    def send(command):
        jalv.stdin.write(command.encode() + b"\n")
        jalv.stdin.flush()

    send("presets")
    output.until_all([rf"{re.escape(PLUGIN)}#program{program} \(Program {program}: Default\)"
                      for program in range(1, 9)])
    send("set attack 250")
    send("set hold_mode 1")
    send("controls")
    changed = controls(output)
    if changed["attack"] != 250 or changed["hold_mode"] != 1:
        raise RuntimeError(f"jalv did not set the controls: {changed}")
    send(f"preset {PLUGIN}#program1")
    send("controls")
    restored = controls(output)
    if restored != PROGRAM_1:
        raise RuntimeError(f"after the preset jalv shows {restored}, not {PROGRAM_1}")
    print(f"jalv ran {PLUGIN} with its {len(AUDIO_AND_MIDI)} audio and MIDI ports "
          f"and applied program 1's preset")


def main():
    bundle, vocabularies = sys.argv[1], sys.argv[2]
    server = f"tessaly-lv2-test-{os.getpid()}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1",
               JACK_NO_START_SERVER="1",
               LV2_PATH=os.path.dirname(bundle) + ":" + vocabularies)
    started = []
    try:
        run_plugin(env, server, started)
        return 0
    except (RuntimeError, subprocess.CalledProcessError) as error:
        print(error)
        return 1
    finally:
        for process in reversed(started):
            stop(process)


if __name__ == "__main__":
    sys.exit(main())
