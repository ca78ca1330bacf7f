// The frame's window as an XDND drop target on a private X server. The drag source is the test's
// own second X connection: it owns the XdndSelection, sends the protocol's client messages to the
// frame's window, answers the frame's conversion request and reads the frame's answers.

#include "BitmapResource.h"
#include "EditorFrame.h"
#include "ProbeView.h"

// GoogleTest before Xlib, whose macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "SuiteDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The frame under test shows no bitmap.
const BitmapResource bitmapResources[] = {{0, nullptr, 0}};

namespace {

// What the frame answered to the last position, and how it finished the drop.
struct Answers {
    bool accepted{false};
    std::string action{"None"};
    bool finished{false};
    bool performed{false};
    std::string performedAction{"None"};
};

class XdndDrop : public SuiteDisplayTest {
protected:
    void SetUp() override {
        ASSERT_NE(x, nullptr);
        parent = shownWindow(200, 150);
        frame = std::make_unique<EditorFrame>(Rect{0, 0, 200, 150}, windowArgument(), nullptr);
        ASSERT_TRUE(frame->isDropEnabled());
        lower = addProbe({0, 0, 100, 100});
        upper = addProbe({50, 50, 150, 150});
        source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(x, atom("XdndSelection"), source, CurrentTime);
        XSync(x, False);
    }
    void TearDown() override {
        frame.reset();
        XDestroyWindow(x, source);
        XDestroyWindow(x, parent);
        XSync(x, False);
    }

    void* windowArgument() const { return reinterpret_cast<void*>(std::uintptr_t(parent)); }
    ProbeView* addProbe(const Rect& bounds) {
        auto* view = new ProbeView(bounds);
        frame->addChild(view);
        return view;
    }
    Atom atom(const char* name) const { return XInternAtom(x, name, False); }
    std::string nameOf(Atom a) const {
        if (a == None) return "None";
        char* text = XGetAtomName(x, a);
        std::string name = text;
        XFree(text);
        return name;
    }

    void sendToFrame(const char* type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = frame->getWindow();
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(x, frame->getWindow(), False, NoEventMask, &event);
        XSync(x, False);
    }
    // Names up to three types in the enter message, more through the source's XdndTypeList.
    void enter(const std::vector<std::string>& types) {
        std::vector<Atom> atoms;
        for (const auto& type : types)
            atoms.push_back(atom(type.c_str()));
        const bool many = atoms.size() > 3;
        if (many)
            XChangeProperty(x, source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()),
                            int(atoms.size()));
        atoms.resize(3, None);
        sendToFrame("XdndEnter", 5L << 24 | (many ? 1 : 0), long(many ? None : atoms[0]),
                    long(many ? None : atoms[1]), long(many ? None : atoms[2]));
    }
    // Hovers at (`h`, `v`) of the frame and waits for the frame's status.
    void hover(int h, int v) {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(x, frame->getWindow(), DefaultRootWindow(x), h, v, &rootX, &rootY,
                              &child);
        sendToFrame("XdndPosition", 0, long(rootX) << 16 | rootY, CurrentTime,
                    long(atom("XdndActionMove")));
        awaitAnswer("XdndStatus");
    }
    // Drops `data` as the offered type the frame asks for, and waits for its finish.
    void drop(const std::string& data) {
        dropped = data;
        sendToFrame("XdndDrop", 0, CurrentTime, 0, 0);
        awaitAnswer("XdndFinished");
    }
    // A whole drag: enter, one position, drop.
    void drag(const std::vector<std::string>& types, const std::string& data, int h = 75,
              int v = 75) {
        enter(types);
        hover(h, v);
        drop(data);
    }

    // Lets the frame read its events until the source has the answer it waits for, giving the
    // frame the data it asks for meanwhile. Gives up, failing, when the frame never answers.
    void awaitAnswer(const char* type) {
        for (int round = 0; round < 1000000; ++round) {
            frame->dispatchEvents(false);
            XEvent event;
            while (XPending(x) > 0) {
                XNextEvent(x, &event);
                if (event.type == SelectionRequest) answerRequest(event.xselectionrequest);
                if (event.type == ClientMessage && event.xclient.window == source &&
                    record(event.xclient) == type)
                    return;
            }
            std::this_thread::yield();
        }
        FAIL() << "the frame never sent " << type;
    }
    std::string record(const XClientMessageEvent& message) {
        const std::string type = nameOf(message.message_type);
        if (type == "XdndStatus") {
            answers.accepted = (message.data.l[1] & 1) != 0;
            answers.action = nameOf(Atom(message.data.l[4]));
        } else if (type == "XdndFinished") {
            answers.finished = true;
            answers.performed = (message.data.l[1] & 1) != 0;
            answers.performedAction = nameOf(Atom(message.data.l[2]));
        }
        return type;
    }
    void answerRequest(const XSelectionRequestEvent& request) {
        requestedType = nameOf(request.target);
        XChangeProperty(x, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(dropped.data()),
                        int(dropped.size()));
        XEvent notice{};
        notice.xselection.type = SelectionNotify;
        notice.xselection.requestor = request.requestor;
        notice.xselection.selection = request.selection;
        notice.xselection.target = request.target;
        notice.xselection.property = request.property;
        notice.xselection.time = request.time;
        XSendEvent(x, request.requestor, False, NoEventMask, &notice);
        XSync(x, False);
    }

    Window parent{0};
    Window source{0};
    std::unique_ptr<EditorFrame> frame;
    ProbeView* lower{nullptr};
    ProbeView* upper{nullptr};
    std::string dropped;
    std::string requestedType;
    Answers answers;
};

// A folder of its own for each test that drops files, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = testing::TempDir() + "xdnd-XXXXXX";
        char resolved[PATH_MAX];
        if (mkdtemp(pattern.data()) && realpath(pattern.c_str(), resolved)) path = resolved;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const {
        std::ofstream(path + "/" + name) << "x";
        return path + "/" + name;
    }

    std::string path;
};

struct TextCase {
    const char* type;
    std::string data;
    std::string delivered; // Latin-1
};

TEST_F(XdndDrop, TextOfEachEncodingReachesTheViewsAsLatin1) {
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC!";
    const TextCase cases[] = {
        {"text/plain;charset=utf-8", utf8,
         "Gr\xFC\xDF"
         "e ?!"},
        {"text/plain;charset=UTF-8", utf8,
         "Gr\xFC\xDF"
         "e ?!"},
        {"UTF8_STRING", utf8,
         "Gr\xFC\xDF"
         "e ?!"},
        {"UTF8_STRING", "a\xC3z\xFF", "a?z?"}, // broken sequences
        {"text/plain", "caf\xE9", "caf\xE9"},
        {"STRING", "caf\xE9", "caf\xE9"},
        {"STRING", std::string("cut\0here", 8), "cut"},
    };
    upper->takesDrops = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        upper->dropKind = -1;
        drag({c.type}, c.data);
        EXPECT_EQ(requestedType, c.type);
        EXPECT_TRUE(answers.accepted);
        EXPECT_EQ(answers.action, "XdndActionMove");
        EXPECT_TRUE(answers.performed);
        EXPECT_EQ(answers.performedAction, "XdndActionMove");
        ASSERT_EQ(upper->dropKind, DroppedText);
        EXPECT_EQ(upper->dropCount, int(c.delivered.size() + 1));
        EXPECT_EQ(upper->dropped, std::vector<std::string>{c.delivered});
    }
}

// Among many types the source lists, UTF-8 text wins over Latin-1 text, text over files.
TEST_F(XdndDrop, TheBestOfManyOfferedTypesIsTaken) {
    drag({"image/png", "text/uri-list", "STRING", "text/plain;charset=utf-8", "text/html"},
         "\xC3\xA9");
    EXPECT_EQ(requestedType, "text/plain;charset=utf-8");
    EXPECT_EQ(upper->dropped, std::vector<std::string>{"\xE9"});
    drag({"text/uri-list", "STRING"}, "x");
    EXPECT_EQ(requestedType, "STRING");
}

TEST_F(XdndDrop, ControlHeldAnswersCopy) {
    const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
    XTestFakeKeyEvent(x, control, True, CurrentTime);
    XSync(x, False);
    drag({"text/plain"}, "t");
    XTestFakeKeyEvent(x, control, False, CurrentTime);
    XSync(x, False);
    EXPECT_EQ(answers.action, "XdndActionCopy");
    EXPECT_EQ(answers.performedAction, "XdndActionCopy");
    EXPECT_EQ(upper->dropped, std::vector<std::string>{"t"});
}

TEST_F(XdndDrop, AUriListGivesTheLocalFilesItNames) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string plain = folder.file("take.wav");
    const std::string spaced = folder.file("two words%.txt");
    const std::string list = "# a comment\r\n"
                             "file://" +
                             plain +
                             "\r\n"
                             "http://example.org/not-a-file\r\n"
                             "file://localhost" +
                             folder.path +
                             "/two%20words%25.txt\r\n"
                             "file://elsewhere.invalid" +
                             plain + "\r\n";
    drag({"text/uri-list"}, list);
    ASSERT_EQ(upper->dropKind, DroppedFileList);
    EXPECT_EQ(upper->dropCount, 2);
    EXPECT_EQ(upper->dropped, (std::vector<std::string>{plain, spaced}));
    EXPECT_TRUE(answers.performed);
}

// A symbolic link stands for its target, as a shell shortcut does on Windows; a link whose
// target is missing stays as it is.
TEST_F(XdndDrop, ADroppedSymbolicLinkIsResolvedToItsTarget) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = folder.file("target.wav");
    ASSERT_EQ(symlink(target.c_str(), (folder.path + "/link.wav").c_str()), 0);
    ASSERT_EQ(symlink("missing", (folder.path + "/dangling").c_str()), 0);
    drag({"text/uri-list"},
         "file://" + folder.path + "/link.wav\nfile://" + folder.path + "/dangling\n");
    EXPECT_EQ(upper->dropped, (std::vector<std::string>{target, folder.path + "/dangling"}));
}

TEST_F(XdndDrop, OtherDataIsRefusedAndReachesNoView) {
    drag({"image/png", "application/octet-stream"}, "data");
    EXPECT_FALSE(answers.accepted);
    EXPECT_EQ(answers.action, "None");
    EXPECT_TRUE(answers.finished);
    EXPECT_FALSE(answers.performed);
    EXPECT_EQ(answers.performedAction, "None");
    EXPECT_EQ(requestedType, "");
    EXPECT_EQ(upper->dropKind, -1);
    EXPECT_EQ(lower->dropKind, -1);
}

// Data the frame did not ask for, before the drop, reaches no view.
TEST_F(XdndDrop, OnlyTheDropFetchesData) {
    enter({"text/plain"});
    hover(75, 75);
    dropped = "unasked";
    XSelectionRequestEvent request{};
    request.requestor = frame->getWindow();
    request.selection = atom("XdndSelection");
    request.target = atom("text/plain");
    request.property = atom("XdndSelection");
    answerRequest(request);
    hover(75, 75); // answered after the notice before it was read
    EXPECT_EQ(upper->dropKind, -1);
    drop("asked");
    EXPECT_EQ(upper->dropped, std::vector<std::string>{"asked"});
}

// As on Windows, a refusing view passes the drop to the view below it, and the drop goes where
// the last position was.
TEST_F(XdndDrop, TheDropGoesToTheViewsUnderThePosition) {
    drag({"text/plain"}, "t", 75, 75);
    EXPECT_EQ(upper->dropKind, DroppedText);
    EXPECT_EQ(lower->dropKind, DroppedText);
    upper->dropKind = lower->dropKind = -1;
    drag({"text/plain"}, "t", 20, 20);
    EXPECT_EQ(upper->dropKind, -1);
    EXPECT_EQ(lower->dropKind, DroppedText);
}

TEST_F(XdndDrop, TheWindowIsMarkedAwareWhileTheTargetIsOn) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, frame->getWindow(), atom("XdndAware"), 0, 1, False, XA_ATOM, &type,
                       &format, &count, &remaining, &data);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);
    frame->enableDropTarget(false);
    XSync(x, False);
    XGetWindowProperty(x, frame->getWindow(), atom("XdndAware"), 0, 1, False, XA_ATOM, &type,
                       &format, &count, &remaining, &data);
    EXPECT_EQ(type, Atom(None));
    if (data) XFree(data);
}

} // namespace
