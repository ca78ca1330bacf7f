// `zubhost editor` run as a user runs it, on the 64-bit TESSALY.dll under Wine: with no display
// set, zubhost starts an X server of its own for each picture, and the gestures are real pointer
// input on a real window.

#include "GateLayout.h"
#include "HostTestSupport.h"
#include "PrivateDisplay.h"
#include "WineProcess.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string win64File(const std::string& name) { return std::string(WIN64_BIN_DIR) + "/" + name; }

// Fails the test when the win64 preset's file is not there: a test without it proves nothing.
std::string needed(const std::string& path, const char* preset) {
    EXPECT_TRUE(std::filesystem::exists(path))
        << path << " is missing: build the " << preset << " preset first";
    return path;
}

std::string tessalyDll() { return needed(win64File("TESSALY.dll"), "win64"); }

// A copy of the DLL under the given name in a folder of its own, made if missing.
std::filesystem::path copyDllInto(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const auto copy = folder / name;
    std::filesystem::copy_file(tessalyDll(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

struct Screenshot {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, rows from the top

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
};

Screenshot readPng(const std::string& path) {
    Screenshot shot;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        shot.width = cairo_image_surface_get_width(surface);
        shot.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] &
                                      0xFFFFFF);
    }
    cairo_surface_destroy(surface);
    return shot;
}

// Inclusive pixel boxes of the editor. A knob covers 26 x 26 pixels around its centre, a value
// field 40 x 10 from one row above its text row (the gate editor's layout).
struct Box {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

Box knobBox(const LayoutRecord& r) { return {r.x - 13, r.y - 13, r.x + 13, r.y + 13}; }
Box fieldBox(const LayoutRecord& r) { return {r.x, r.y - 1, r.x + 40, r.y + 9}; }

int differingPixels(const Screenshot& a, const Screenshot& b, const Box& box) {
    int count = 0;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x)
            count += a.at(x, y) != b.at(x, y);
    return count;
}

// Pixels that differ outside all of `boxes`.
int differingElsewhere(const Screenshot& a, const Screenshot& b, std::vector<Box> boxes) {
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool inside = false;
            for (const Box& box : boxes)
                inside = inside || box.contains(x, y);
            count += !inside && a.at(x, y) != b.at(x, y);
        }
    return count;
}

// The values of every "parameter P = V" line for `parameter`, in order.
std::vector<double> automation(const std::string& output, int parameter) {
    std::vector<double> values;
    std::regex line("parameter " + std::to_string(parameter) + " = ([-0-9.e+]+)");
    for (auto m = std::sregex_iterator(output.begin(), output.end(), line);
         m != std::sregex_iterator(); ++m)
        values.push_back(std::stod((*m)[1]));
    return values;
}

// The processes whose command line holds `text`.
// A file of /proc, or what of it could be read: a process may end while it is read, and the
// stream library throws on that read's error.
std::string procFile(const std::filesystem::path& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

std::vector<pid_t> processesWith(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = procFile(entry.path() / "cmdline");
        if (line.find(text) != std::string::npos) found.push_back(pid_t(std::stol(id)));
    }
    return found;
}

// Waits for each of `processes` to end; false only when one outlives the limit that stops a hang.
bool allEnd(const std::vector<pid_t>& processes) {
    bool ended = true;
    for (pid_t process : processes)
        ended = waitForEnd(process) && ended;
    return ended;
}

// The processes whose parent is `parent` and whose command name is `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = procFile(entry.path() / "stat");
        const std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parentId = 0;
        rest >> state >> parentId;
        if (parentId == parent && text.substr(open + 1, close - open - 1) == name)
            found.push_back(pid_t(std::stol(text)));
    }
    return found;
}

// Reads `fd` until `text` has come, the output ends or `seconds` pass; gives what came.
std::string readUntil(int fd, const std::string& text, int seconds) {
    std::string got;
    for (int waited = 0; got.find(text) == std::string::npos && waited < seconds * 10; ++waited) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

class ZubhostEditor : public testing::Test {
protected:
    // No display: every picture is taken on zubhost's own X server.
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");
        directory = scratchDirectory("ZubhostEditor");
        untouched = shoot("untouched", "");
        dragged = shoot("dragged", "--drag 40,60:40,20", &draggedOutput);
    }

    // Runs the editor with `options` and reads the picture; the output goes to `output`.
    static Screenshot shoot(const std::string& name, const std::string& options,
                            std::string* output = nullptr, const std::string& dll = tessalyDll()) {
        const std::string png = (directory / (name + ".png")).string();
        CommandRun run = runZubhost("editor " + dll + " " + options + " --screenshot " + png);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("wrote " + png + " (280 x 198 pixels)"), std::string::npos)
            << run.output;
        if (output) *output = run.output;
        Screenshot shot = readPng(png);
        EXPECT_EQ(shot.width, 280) << png;
        EXPECT_EQ(shot.height, 198) << png;
        return shot;
    }

    static inline std::filesystem::path directory;
    static inline Screenshot untouched;
    // A drag up from the Attack knob's centre, and what zubhost printed for it.
    static inline Screenshot dragged;
    static inline std::string draggedOutput;
};

const LayoutRecord& attackKnob() { return GateLayout[0]; }
const LayoutRecord& attackField() { return GateLayout[1]; }
const LayoutRecord& holdModeSwitch() { return GateLayout[12]; }

} // namespace

// A drag up from the Attack knob's centre: its indicator moves and its field shows the new
// value, and nothing else of the editor changes.
TEST_F(ZubhostEditor, DragUpOnTheAttackKnobMovesItsIndicatorAndValueOnly) {
    ASSERT_EQ(attackKnob().kind, LayoutKnob);
    ASSERT_EQ(attackField().kind, LayoutValueField);
    const std::string& output = draggedOutput;
    ASSERT_EQ(dragged.pixels.size(), untouched.pixels.size());
    EXPECT_GT(differingPixels(dragged, untouched, knobBox(attackKnob())), 10);
    EXPECT_GT(differingPixels(dragged, untouched, fieldBox(attackField())), 10);
    EXPECT_EQ(
        differingElsewhere(dragged, untouched, {knobBox(attackKnob()), fieldBox(attackField())}),
        0);
    // The drag is one gesture: begin, the automation, end; its last value lies above the
    // program's 0.001 (straight up is the middle of the knob's arc).
    std::vector<double> values = automation(output, 0);
    ASSERT_FALSE(values.empty()) << output;
    EXPECT_NEAR(values.back(), 0.5, 0.01) << output;
    const std::size_t begin = output.find("begin edit of parameter 0");
    const std::size_t end = output.find("end edit of parameter 0");
    ASSERT_NE(begin, std::string::npos) << output;
    ASSERT_NE(end, std::string::npos) << output;
    EXPECT_LT(begin, output.find("parameter 0 = "));
    EXPECT_GT(end, output.rfind("parameter 0 = "));
    EXPECT_TRUE(automation(output, 1).empty()) << output;
}

// A value set before the editor opens shows as a drag to it does.
TEST_F(ZubhostEditor, SettingsAreAppliedBeforeTheEditorOpens) {
    std::string output;
    Screenshot set = shoot("set", "--program 0 --set 0=0.5", &output);
    ASSERT_EQ(dragged.pixels.size(), set.pixels.size());
    EXPECT_EQ(differingPixels(set, dragged, knobBox(attackKnob())), 0);
    EXPECT_EQ(differingPixels(set, dragged, fieldBox(attackField())), 0);
    EXPECT_GT(differingPixels(set, untouched, fieldBox(attackField())), 10);
    EXPECT_TRUE(automation(output, 0).empty()) << output; // a setting is no automation
}

// Wine reads paths in the locale's character set: a DLL in a folder whose name is no ASCII
// shows its editor under the C locale too.
TEST_F(ZubhostEditor, ShowsADllInANonAsciiFolderUnderTheCLocale) {
    const auto folder = directory / "Größe-ü";
    const auto dll = copyDllInto(folder, "Größe.dll");
    const std::string png = (folder / "shot.png").string();
    CommandRun run = runShell(std::string("LC_ALL=C ") + ZUBHOST_PROGRAM + " editor " +
                              dll.string() + " --screenshot " + png);
    ASSERT_EQ(run.status, 0) << run.output;
    Screenshot shot = readPng(png);
    ASSERT_EQ(shot.pixels.size(), untouched.pixels.size());
    EXPECT_EQ(differingElsewhere(shot, untouched, {}), 0);
}

TEST_F(ZubhostEditor, ClickOnTheHoldModeSwitchFlipsParameter3) {
    ASSERT_EQ(holdModeSwitch().kind, LayoutSwitch);
    std::string output;
    const LayoutRecord& at = holdModeSwitch();
    Screenshot clicked =
        shoot("clicked", "--click " + std::to_string(at.x + 8) + "," + std::to_string(at.y + 16),
              &output);
    EXPECT_EQ(automation(output, 3), std::vector<double>{1.0}) << output;
    const Box switchBox{at.x, at.y, at.x + 15, at.y + 32};
    EXPECT_GT(differingPixels(clicked, untouched, switchBox), 10);
    EXPECT_EQ(differingElsewhere(clicked, untouched, {switchBox}), 0);
}

// Held keys change what a gesture on the Attack knob does: Control resets it to the middle at
// once, Alt makes a drag linear (200 pixels for the whole range, 1.5 times as many with Shift),
// starting from the program's 0.001.
TEST_F(ZubhostEditor, HeldKeysChangeWhatTheGestureDoes) {
    struct Case {
        const char* gesture;
        double value;
        bool editGesture;
    };
    const Case cases[] = {
        {"--modifiers control --click 40,60", 0.5, false},
        {"--modifiers alt --drag 40,60:40,20", 0.001 + 40.0 / 200.0, true},
        {"--modifiers shift,alt --drag 40,60:40,20", 0.001 + 40.0 / 300.0, true},
    };
    int shot = 0;
    for (const Case& c : cases) {
        std::string output;
        shoot("held" + std::to_string(shot++), c.gesture, &output);
        std::vector<double> values = automation(output, 0);
        ASSERT_FALSE(values.empty()) << c.gesture << ": " << output;
        EXPECT_NEAR(values.back(), c.value, 1e-4) << c.gesture << ": " << output;
        EXPECT_EQ(output.find("begin edit of parameter 0") != std::string::npos, c.editGesture)
            << c.gesture << ": " << output;
    }
}

// The other builds show the 64-bit DLL's face: the product, the 32-bit DLL, runs its own editor
// code on the emulator through the x86 bridge while Wine does its drawing, and the native
// library draws on X11 with no Wine at all. Gesture by gesture, the same picture, pixel for
// pixel (text included), and the same requests.
TEST_F(ZubhostEditor, EveryBuildShowsWhatThe64BitDllShows) {
    const std::string builds[] = {
        needed(std::string(WIN32_BIN_DIR) + "/TESSALY.dll", "win32"),
        TESSALY_PLUGIN,
    };
    const char* gestures[] = {
        "",
        "--drag 40,60:40,20",
        "--drag 110,130:110,170",
        "--modifiers control --click 180,60",
        "--modifiers shift,alt --drag 180,130:150,110",
        "--modifiers shift --drag 40,130:60,100",
        "--click 248,148",
        "--click 140,10",
        "--click 140,10 --click 140,100",
        "--program 2 --set 6=0.7",
        "--drag 40,60:40,20 --automate 0=0.9 --automate Releas=0.2",
    };
    // What the editor sent, without the line that names the picture's file; the Windows
    // program ends its lines as Windows does.
    auto requests = [](std::string output) {
        output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
        return output.substr(0, output.find("wrote "));
    };
    int shot = 0;
    for (const char* gesture : gestures) {
        std::string wide;
        const std::string name = "route" + std::to_string(shot++);
        Screenshot expected = shoot(name + "-64", gesture, &wide);
        int build = 0;
        for (const std::string& plugin : builds) {
            SCOPED_TRACE(std::string(gesture) + " on " + plugin);
            std::string other;
            Screenshot actual =
                shoot(name + "-" + std::to_string(build++), gesture, &other, plugin);
            EXPECT_TRUE(actual.pixels == expected.pixels)
                << differingElsewhere(actual, expected, {}) << " pixels differ";
            EXPECT_EQ(requests(other), requests(wide));
        }
    }
}

// Every way the command can fail ends in a clear message and status, and leaves the file at the
// screenshot's place as it was.
TEST_F(ZubhostEditor, FailuresSayWhyAndLeaveTheScreenshotAlone) {
    struct Case {
        std::string plugin;
        std::string options;
        const char* message;
        int status;
    };
    const std::string dll = tessalyDll();
    const std::string faults = std::string(WIN64_BIN_DIR) + "/";
    const Case cases[] = {
        {std::string(TOY_PLUGIN_DIR) + "/ToyGateNone.so", "",
         "has no editor: its flags lack the editor's bit", 1},
        {needed(faults + "EditorFaultNoEditor.dll", "win64"), "", "has no editor", 1},
        {needed(faults + "EditorFaultNoMain.dll", "win64"), "", "has no entry point main", 1},
        {needed(faults + "EditorFaultCrash.dll", "win64"), "", "the plug-in crashed", 1},
        {needed(faults + "EditorFaultHang.dll", "win64"), "--time-limit 3",
         "the editor did not open within 3 s and was killed", 1},
        {(directory / "absent.dll").string(), "", "absent.dll", 1},
        {dll, "--set kHold=0.5", "are both named 'kHold'; give the index instead", 1},
        {dll, "--set 7=0.5", "no parameter '7'", 1},
        {dll, "--drag 40,60:40,20 --automate 7=0.5", "no parameter '7'", 1},
        {dll, "--program 8", "no program 8", 1},
        {dll, "--set 6=-1e30", "--set 6 wants a value from 0 to 1", 2},
        // A gesture that cannot reach the editor is an error, not a picture without it.
        {dll, "--click 300,12", "the click at 300,12 lies outside the editor's 280 x 198 pixels",
         1},
        // The first look at a library that hangs as it loads keeps to the time limit.
        {std::string(TOY_PLUGIN_DIR) + "/LoadTrapHang.so", "--time-limit 2",
         "did not finish within 2 s and was killed", 1},
        {dll, "--drag 40,60", "no drag X1,Y1:X2,Y2", 2},
        // A native library's editor fails alike, from the child process that shows it.
        {TESSALY_PLUGIN, "--set kHold=0.5", "are both named 'kHold'; give the index instead", 1},
        {TESSALY_PLUGIN, "--click 300,12",
         "the click at 300,12 lies outside the editor's 280 x 198 pixels", 1},
        {TESSALY_PLUGIN, "--drag 40,60:40,20 --automate 7=0.5", "no parameter '7'", 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(directory / "kept");
        std::filesystem::create_directories(directory / "kept");
        const std::string kept = (directory / "kept" / "out.png").string();
        std::ofstream(kept) << "the previous picture";
        CommandRun run =
            runZubhost("editor " + c.plugin + " " + c.options + " --screenshot " + kept);
        EXPECT_EQ(run.status, c.status) << c.plugin << " " << c.options << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << c.plugin << " " << c.options << ": " << run.output;
        // Each is found before the editor opens.
        EXPECT_EQ(run.output.find("editor open"), std::string::npos)
            << c.plugin << " " << c.options << ": " << run.output;
        EXPECT_EQ(fileBytes(kept), "the previous picture") << c.options;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory / "kept"),
                                std::filesystem::directory_iterator()),
                  1)
            << "a temporary file was left beside the screenshot: " << c.options;
    }
}

// A DISPLAY where no X server listens is named as such before Wine starts, and the screenshot's
// file is left as it was.
TEST_F(ZubhostEditor, SaysWhenTheDisplayCannotBeReached) {
    int unused = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::string display = ":" + std::to_string(unused);
    const auto kept = directory / "unreachable.png";
    std::ofstream(kept) << "the previous picture";
    CommandRun run = runShell("DISPLAY=" + display + " " + ZUBHOST_PROGRAM + " editor " +
                              tessalyDll() + " --screenshot " + kept.string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot reach the X display " + display + " that DISPLAY names"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(fileBytes(kept), "the previous picture");
}

// The plug-in is found by what it is, not by how its path is spelt.
TEST_F(ZubhostEditor, RefusesToWriteTheScreenshotOverThePlugin) {
    const auto folder = directory / "over";
    const auto copy = copyDllInto(folder, "TESSALY.dll");
    const std::string before = fileBytes(copy);
    CommandRun run = runZubhost("editor " + copy.string() + " --screenshot " +
                                (folder / "." / "TESSALY.dll").string());
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("is the same file as the plug-in"), std::string::npos) << run.output;
    EXPECT_TRUE(fileBytes(copy) == before) << "the plug-in was written over";
}

// Without a picture, the editor stays on the display; it goes when zubhost goes, however that
// happens, and leaves no temporary file behind.
TEST_F(ZubhostEditor, StaysOpenOnTheDisplayUntilZubhostGoes) {
    PrivateDisplay display;
    const auto folder = directory / "lifeline";
    const std::string dll = copyDllInto(folder, "Lifeline.dll").string();
    const auto temporary = folder / "tmp";
    std::filesystem::remove_all(temporary);
    std::filesystem::create_directories(temporary);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    pid_t zubhost = fork();
    if (zubhost == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("TMPDIR", temporary.c_str(), 1);
        dup2(output[1], 1);
        dup2(output[1], 2);
        execl(ZUBHOST_PROGRAM, "zubhost", "editor", dll.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    const std::string said = readUntil(output[0], "editor open", 120);
    EXPECT_NE(said.find("editor open, 280 x 198 pixels"), std::string::npos) << said;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int status = 0;
    EXPECT_EQ(waitpid(zubhost, &status, WNOHANG), 0) << "zubhost ended with the window open";
    // Only the Windows program names the DLL by a Wine path.
    const std::string program = "\\Lifeline.dll";
    const std::vector<pid_t> editor = processesWith(program);
    EXPECT_FALSE(editor.empty());
    kill(zubhost, SIGTERM);
    waitpid(zubhost, &status, 0);
    close(output[0]);
    EXPECT_TRUE(allEnd(editor)) << "the editor stayed after zubhost went";
    // Wine keeps its server's folder there, for its server that may still run.
    for (const auto& left : std::filesystem::directory_iterator(temporary))
        EXPECT_EQ(left.path().filename().string().rfind("wine-", 0), 0u)
            << "left behind: " << left.path();
}

// A zubhost ended by a signal while it waits for a picture takes its X server and the editor's
// program with it, and leaves the screenshot's file as it was.
TEST_F(ZubhostEditor, EndedWhileWaitingLeavesNothingRunningOrWritten) {
    const auto folder = directory / "ended";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string dll = (folder / "EndedHang.dll").string();
    std::filesystem::copy_file(needed(win64File("EditorFaultHang.dll"), "win64"), dll);
    const std::string png = (folder / "out.png").string();
    std::ofstream(png) << "the previous picture";
    pid_t zubhost = fork();
    if (zubhost == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(ZUBHOST_PROGRAM, "zubhost", "editor", dll.c_str(), "--screenshot", png.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Only the Windows program's command line has the DLL followed by where its picture goes.
    const std::string program = std::string("EndedHang.dll") + '\0' + "--picture";
    std::vector<pid_t> started;
    EXPECT_TRUE(waitUntil(
        [&] {
            std::vector<pid_t> servers = childrenNamed(zubhost, "Xvfb");
            std::vector<pid_t> editor = processesWith(program);
            if (servers.empty() || editor.empty()) return false;
            started = servers;
            started.insert(started.end(), editor.begin(), editor.end());
            return true;
        },
        [&] { return childHasEnded(zubhost); }))
        << "zubhost started no X server, or the editor's program did not start";
    kill(zubhost, SIGTERM);
    int status = 0;
    waitpid(zubhost, &status, 0);
    EXPECT_TRUE(allEnd(started)) << "the X server or the editor's program outlived zubhost";
    EXPECT_EQ(fileBytes(png), "the previous picture");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              2)
        << "a temporary file was left beside the screenshot";
}

// zubhost knows its build folder by the folder itself: reached by another path (a bind mount
// here, as a build configured through a link is reached by its real path), it finds the editor's
// Windows program in the win64 build, and only then refuses a screenshot over the plug-in.
TEST(ZubhostEditorProgram, IsFoundFromTheBuildFolderUnderAnotherPath) {
    const std::string refused = privateMountsRefused();
    if (!refused.empty())
        GTEST_SKIP() << "the build folder cannot be mounted elsewhere: " << refused;
    const auto elsewhere = scratchDirectory() / "build-elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path zubhost = ZUBHOST_PROGRAM;
    const std::string dll = tessalyDll();
    CommandRun run =
        runShell("unshare -m sh -c 'mount --bind " + zubhost.parent_path().string() + " " +
                 elsewhere.string() + " && " + (elsewhere / zubhost.filename()).string() +
                 " editor " + dll + " --screenshot " + dll + "'");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("is the same file as the plug-in"), std::string::npos) << run.output;
}

// Without a picture asked for, the editor is for the user to see, so a display is needed.
TEST_F(ZubhostEditor, WithoutADisplayOnlyAScreenshotCanBeTaken) {
    CommandRun run = runZubhost("editor " + tessalyDll());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("no X display to show the editor on"), std::string::npos)
        << run.output;
}

// Editors shown at once on one Wine server each get their own clicks: a click on the title
// strip shows the credits in every picture, as it does in an editor shown alone.
TEST_F(ZubhostEditor, EditorsShownAtOnceEachGetTheirOwnClicks) {
    const auto folder = directory / "at-once";
    std::filesystem::create_directories(folder);
    const Screenshot alone = shoot("credits", "--click 100,12");
    ASSERT_EQ(alone.pixels.size(), untouched.pixels.size());
    ASSERT_GT(differingElsewhere(alone, untouched, {}), 1000) << "the click showed no credits";
    std::string line;
    for (int i = 0; i < 4; ++i)
        line += std::string(ZUBHOST_PROGRAM) + " editor " + tessalyDll() +
                " --click 100,12 --screenshot " + (folder / std::to_string(i)).string() +
                ".png > " + (folder / std::to_string(i)).string() + ".log 2>&1 & ";
    runShell(line + "wait");
    for (int i = 0; i < 4; ++i) {
        const std::string name = (folder / std::to_string(i)).string();
        EXPECT_NE(fileBytes(name + ".log").find("wrote"), std::string::npos)
            << fileBytes(name + ".log");
        const Screenshot shot = readPng(name + ".png");
        ASSERT_EQ(shot.pixels.size(), alone.pixels.size()) << name;
        EXPECT_EQ(differingElsewhere(shot, alone, {}), 0) << name << " lacks the credits";
    }
}

// Wine's command prompt in its own prefix, started without a display; it ends with its input,
// however the test that started it ends.
class DisplaylessSession {
public:
    explicit DisplaylessSession(const std::filesystem::path& prefix) {
        // Everything the child needs is made before the fork: env sets the prefix, so that only
        // system calls come after it.
        const std::string loader = WineProcess::loader();
        const std::string prefixSetting = "WINEPREFIX=" + prefix.string();
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        session = fork();
        if (session == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl("/usr/bin/env", "env", prefixSetting.c_str(), "WINEDEBUG=-all", loader.c_str(),
                  "cmd.exe", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~DisplaylessSession() {
        if (input >= 0) close(input); // the prompt ends at the end of its input
        if (output >= 0) close(output);
        if (session > 0) waitpid(session, nullptr, 0);
    }
    // What the prompt printed until it waited for a command: by then the session and its
    // desktop are up.
    std::string awaitPrompt() { return output < 0 ? "" : readUntil(output, ">", 600); }

private:
    pid_t session{-1};
    int input{-1};
    int output{-1};
};

// A Wine session that another program started without a display (a render's helper does, and the
// session outlives it for a while) serves the prefix's default desktop, which can show no window.
// The editor shows itself all the same, on a desktop of its own, in a fresh prefix.
TEST_F(ZubhostEditor, ShowsBesideASessionStartedWithoutADisplay) {
    const auto prefix = directory / "displayless-session";
    std::filesystem::remove_all(prefix);
    DisplaylessSession session(prefix);
    const std::string said = session.awaitPrompt();
    ASSERT_NE(said.find('>'), std::string::npos) << "Wine's command prompt did not start: " << said;

    const std::string png = (directory / "beside-session.png").string();
    CommandRun run = runShell("WINEPREFIX='" + prefix.string() + "' " + ZUBHOST_PROGRAM +
                              " editor " + tessalyDll() + " --screenshot " + png);
    EXPECT_EQ(run.status, 0) << run.output;
    const Screenshot shot = readPng(png);
    ASSERT_EQ(shot.pixels.size(), untouched.pixels.size()) << run.output;
    EXPECT_EQ(differingElsewhere(shot, untouched, {}), 0);
}
