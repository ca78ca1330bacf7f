#!/usr/bin/env python3
"""Validates the LV2 bundle as the programs of LV2's users see it.

sord_validate checks the bundle's Turtle files against the schemas of the LV2 vocabularies and
must report no error; lv2info must list the plug-in as a gate, with every port, every preset
and its X11 UI in a library of its own.

    validate_bundle.py BUNDLE-DIRECTORY VOCABULARIES-DIRECTORY
"""

import glob
import os
import re
import subprocess
import sys

from check_report import finish

PLUGIN = "urn:korvane:tessaly"
SYMBOLS = ["in_l", "in_r", "out_l", "out_r", "midi_in", "attack", "hold", "release",
           "hold_mode", "note_to_attack", "note_to_release", "velocity_to_vca"]


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout + result.stderr


def validate(bundle, vocabularies):
    schemas = sorted(glob.glob(os.path.join(vocabularies, "*.lv2", "*.ttl")))
    ours = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    status, output = run(["sord_validate"] + schemas + ours)
    errors = [line for line in output.splitlines() if line.startswith("error")]
    if status != 0 or errors or len(ours) != 3:
        return [f"sord_validate (status {status}) over {len(ours)} files of ours:"] + (
            errors or output.splitlines())
    return []


def listing(bundle, vocabularies):
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle) + ":" + vocabularies)
    status, output = run(["lv2info", PLUGIN], env)
    problems = [] if status == 0 else [f"lv2info ended with status {status}", output]
    symbols = re.findall(r"^\s*Symbol:\s*(\S+)", output, re.MULTILINE)
    if symbols != SYMBOLS:
        problems.append(f"lv2info lists the ports {symbols}, not {SYMBOLS}")
    for program in range(1, 9):
        if not re.search(rf"^\s*Program {program}: ", output, re.MULTILINE):
            problems.append(f"lv2info lists no preset of program {program}")
    if not re.search(r"^\s*Class:\s*Gate Plugin$", output, re.MULTILINE):
        problems.append("lv2info does not list the plug-in's class as Gate Plugin")
    ui = re.search(r"^\s*UIs:\s*\n\s*" + re.escape(PLUGIN + "#ui") + r"\s*\n\s*Class:\s*(\S+)"
                   r"\s*\n\s*Binary:\s*(\S+)", output, re.MULTILINE)
    if not ui or not ui.group(1).endswith("#X11UI") or not ui.group(2).endswith("/tessaly_ui.so"):
        problems.append("lv2info lists no X11 UI in tessaly_ui.so")
    return problems


def main():
    bundle, vocabularies = sys.argv[1], sys.argv[2]
    problems = validate(bundle, vocabularies) + listing(bundle, vocabularies)
    return finish(problems, "bundle valid", "bundle invalid")


if __name__ == "__main__":
    sys.exit(main())
