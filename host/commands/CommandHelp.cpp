/*
 * Holds zubhost's help as data: one overview text and a table giving each command's name, synopsis
 * and details. find searches the table by name. The other functions only join its strings, for
 * --help, for one command's --help and for a mistaken command line, so the wording lives in one
 * place.
 */
#include "CommandHelp.h"

namespace {
// full prints this first; its closing blank line sets the command sections apart from the command
// list. The exit statuses it states are not set in this file, so a change to them elsewhere must
// be matched here.
constexpr char Overview[] =
    R"(Usage: zubhost COMMAND PLUGIN [OPTION]...
  or:  zubhost COMMAND --help
  or:  zubhost --help | --version
Render audio through a plug-in of the Zub interface, describe it, validate it against a strict
host, or show its editor.

PLUGIN is a native plug-in library such as TESSALY.so, a 64-bit TESSALY.dll (run under Wine
through the Wine bridge) or a 32-bit TESSALY.dll (run on the x86-32 emulator bridge). zubhost
finds the bridges, the Wine helper and the editor's Windows program beside itself or in the
folder lib/tessaly next to its own bin folder.

An error in the command line prints a short usage and exits with status 2; any other failure
prints its reason and exits with status 1.
  -h, --help      show this help, or with a command, that command's help
  --version       show zubhost's version

Commands:
  info            list a plug-in's identity, record, capabilities, programs and parameters
  render          play a MIDI file and an audio file through a plug-in into an audio file
  demo            render the built-in pad through a two-bar pattern and plot it
  validate        run a plug-in through the strict host's checks
  editor          show a Windows DLL's editor under Wine, play mouse gestures, take its picture

)";

// Both full and shortUsage follow this order. Each synopsis is printed as written, continuation
// lines and their indentation included, and each details text ends in a newline that text relies
// on.
const CommandHelp Commands[] = {
    {"info", "zubhost info PLUGIN [--json]",
     R"(Say how the plug-in was loaded and list its identity texts, its record's fields and flags,
the answer to every capability name, its pins, programs and parameters (name, unit, value,
value text). Control characters and bytes that are no UTF-8 in the plug-in's texts are shown
escaped.
  --json          the same listing as JSON, for scripts
)"},
    {"render",
     R"(zubhost render PLUGIN --midi NOTES.mid [--in IN.wav] --out OUT.wav [--plot OUT.png]
               [--sample-rate HZ] [--block FRAMES] [--program N] [--set PARAM=VALUE]...
               [--accumulate] [--tail SECONDS] [--max-length SECONDS])",
     R"(Play the notes of a standard MIDI file through the plug-in, block by block, on the frames
its tempo map gives, and write the audio. The outputs are written under temporary names and
renamed into place when complete, and never over an input or the plug-in.
  --midi FILE     the notes (a standard MIDI file, read strictly)
  --in FILE       the input audio, any format libsndfile reads; without it, a built-in pad
  --out FILE      the output; its extension picks the format: .wav .flac .aiff .aif .ogg
                  .w64 .rf64 .caf .au
  --plot FILE     a PNG of the input, the output and the notes on one time axis
  --sample-rate HZ
                  the rate in whole hertz; an input must be at this rate (by default the
                  input's, or 44100 without one)
  --block FRAMES  frames per processing call, 1 to 8192 (512 by default)
  --program N     select program N before rendering
  --set PARAM=VALUE
                  set a parameter, by index or name, to a value from 0 to 1
  --accumulate    add to the output buffers instead of overwriting them
  --tail SECONDS  render this long after the input and the notes end; by default until a
                  whole block is silent, at most 30 s
  --max-length SECONDS
                  allow a render longer than an hour
)"},
    {"demo", "zubhost demo [PLUGIN] [--out-dir DIR]",
     R"(Write a two-bar MIDI pattern, a pad sound, the pad gated by the plug-in and the plot of
both, as pattern.mid, pad.wav, gated.wav and gated.png. Without PLUGIN, the TESSALY.so that
came with zubhost.
  --out-dir DIR   where the four files go (zubhost-demo by default)
)"},
    {"validate",
     R"(zubhost validate PLUGIN [--seed N] [--only CHECK]... [--skip CHECK]...
                 [--time-limit SECONDS] [--list])",
     R"(Run the strict host's checks, each in a process of its own, and print each one's result
and, for a failure, the command that reproduces it. Exits with status 1 on any failure.
  --seed N        the run's seed, a whole number of 0 or more; each check derives its own
  --only CHECK    run only the named checks
  --skip CHECK    leave the named checks out
  --time-limit SECONDS
                  kill a check still running after this long (300 by default)
  --list          name the checks and what each one does
)"},
    {"editor",
     R"(zubhost editor PLUGIN [--screenshot OUT.png] [--program N] [--set PARAM=VALUE]...
               [--click X,Y]... [--drag X1,Y1:X2,Y2]... [--automate PARAM=VALUE]...
               [--modifiers shift|control|alt] [--time-limit SECONDS])",
     R"(Show the editor of a Windows DLL (a 32-bit DLL's code on the x86-32 emulator) in a window
under Wine, play the gestures in the order given as real mouse input, in editor pixels from
the top-left corner, and print every request the editor sends. Without a display, a private Xvfb is started for the screenshot.
  --screenshot FILE
                  write the window's picture as a PNG once the editor has drawn, and close it
  --program N     select program N before opening the editor
  --set PARAM=VALUE
                  set a parameter, by index or name, to a value from 0 to 1
  --click X,Y     click at this point
  --drag X1,Y1:X2,Y2
                  drag from the first point to the second in eight steps
  --automate PARAM=VALUE
                  set a parameter as the host's automation, between two of the editor's idles
  --modifiers KEYS
                  hold these keys through each gesture: shift, control, alt, joined by commas
  --time-limit SECONDS
                  how long the window may take to open, and the picture again (120 by
                  default)
)"},
};
} // namespace

const CommandHelp* CommandHelp::find(const std::string& name) {
    // Names match exactly and case-sensitively, so "Info" finds nothing; an unknown name gives
    // null.
    for (const CommandHelp& command : Commands)
        if (name == command.name) return &command;
    return nullptr;
}

std::string CommandHelp::full() {
    // The overview comes first, then one section per command in table order.
    std::string text = Overview;
    // Each section is "Command NAME:", then the synopsis two spaces in, the details and a blank
    // line; for info that is "Command info:", "  zubhost info PLUGIN [--json]", then its option
    // lines.
    for (const CommandHelp& command : Commands)
        text += "Command " + std::string(command.name) + ":\n  " + command.synopsis + "\n" +
                command.details + "\n";
    return text;
}

std::string CommandHelp::shortUsage() {
    // Lowercase "usage:" tells this short form apart from the "Usage:" of text.
    std::string text = "usage:\n";
    // Every synopsis, two spaces in; a wrapped synopsis such as render's keeps its own
    // continuation lines.
    for (const CommandHelp& command : Commands)
        text += "  " + std::string(command.synopsis) + "\n";
    // Ends by pointing to the full help rather than listing options.
    return text + "'zubhost --help' says more.\n";
}

std::string CommandHelp::usage() const {
    // The one-command form of shortUsage; for demo it ends "'zubhost demo --help' says more.".
    return "usage: " + std::string(synopsis) + "\n'zubhost " + name + " --help' says more.\n";
}

// What zubhost COMMAND --help prints: "Usage: " with the synopsis, then the details exactly as
// stored.
std::string CommandHelp::text() const { return "Usage: " + std::string(synopsis) + "\n" + details; }
