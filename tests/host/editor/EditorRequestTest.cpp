// The editor's words as zubhost reads them and hands them on to the Windows side.

#include "EditorRequest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Splits on whitespace, so an empty string yields no words at all. That is why the last check of
// RefusesWordsOutOfShape builds its words by hand: it needs an empty word to survive.
std::vector<std::string> split(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> result;
    for (std::string word; words >> word;)
        result.push_back(word);
    return result;
}

// A gesture with automation text is described by that text alone. Otherwise a click shows only its
// from point, and a drag shows both its points.
std::string describe(const EditorGesture& g) {
    if (!g.automation.empty()) return "automate " + g.automation;
    std::ostringstream text;
    text << (g.drag ? "drag " : "click ") << g.from.x << ',' << g.from.y;
    if (g.drag) text << ':' << g.to.x << ',' << g.to.y;
    return text.str();
}

} // namespace

// The second argument to parse names the option that carries the picture path. The lone word that
// is not an option value is the plug-in path, even among options. Clicks, drags and automations
// are gestures and keep the order they were given in. The --set values are gathered separately, in
// their own order. The point 0,32767 is accepted, while 32768 is refused in the next test.
TEST(EditorRequest, ReadsEveryOptionAndKeepsTheGesturesInTheirOrder) {
    EditorRequest request = EditorRequest::parse(
        split("--click 248,150 A.dll --drag 40,60:40,20 --program 3 --set 0=0.5 --set Releas=1 "
              "--modifiers shift,alt --automate 2=0.25 --click 0,32767 --screenshot out.png "
              "--time-limit 2.5"),
        "--screenshot");
    EXPECT_EQ(request.plugin, "A.dll");
    EXPECT_EQ(request.program, 3);
    EXPECT_EQ(request.settings, (std::vector<std::string>{"0=0.5", "Releas=1"}));
    EXPECT_EQ(request.heldKeys, HeldShift | HeldAlt);
    EXPECT_EQ(request.picture, "out.png");
    EXPECT_EQ(request.timeLimitSeconds, 2.5);
    ASSERT_EQ(request.gestures.size(), 4u);
    EXPECT_EQ(describe(request.gestures[0]), "click 248,150");
    EXPECT_EQ(describe(request.gestures[1]), "drag 40,60:40,20");
    EXPECT_EQ(describe(request.gestures[2]), "automate 2=0.25");
    EXPECT_EQ(describe(request.gestures[3]), "click 0,32767");
    // A click presses and lets go on one point.
    EXPECT_EQ(request.gestures[0].to.x, 248);
    EXPECT_EQ(request.gestures[0].to.y, 150);
}

TEST(EditorRequest, LeavesWhatIsNotAskedForUnset) {
    EditorRequest request = EditorRequest::parse({"A.dll"}, "--screenshot");
    // program tests false when no --program was given.
    EXPECT_FALSE(request.program);
    EXPECT_TRUE(request.settings.empty());
    EXPECT_TRUE(request.gestures.empty());
    EXPECT_EQ(request.heldKeys, 0u);
    EXPECT_TRUE(request.picture.empty()); // the window stays open for the user
}

// Each case needs only a part of the message to appear. The cases pin down the edges of what parse
// accepts. Points run from 0 to 32767 on each axis. "1,2:3" passes the drag's shape test but fails
// as a point. "--screenshot=x.png" is not split on '='. "--picture" is unknown here because the
// picture option in use is "--screenshot".
TEST(EditorRequest, RefusesWordsOutOfShape) {
    struct Case {
        const char* words;
        const char* error;
    };
    const Case cases[] = {
        {"", "one plug-in path"},
        {"A.dll B.dll", "one plug-in path"},
        {"A.dll --click", "--click needs a value"},
        {"A.dll --click 12", "no point X,Y"},
        {"A.dll --click 12,", "no point X,Y"},
        {"A.dll --click -1,5", "no point X,Y"},
        {"A.dll --click 5,32768", "no point X,Y"},
        {"A.dll --click 5,6x", "no point X,Y"},
        {"A.dll --drag 1,2", "no drag X1,Y1:X2,Y2"},
        {"A.dll --drag 1,2:3", "no point X,Y"},
        {"A.dll --modifiers meta", "not 'meta'"},
        {"A.dll --modifiers shift,,alt", "not ''"},
        {"A.dll --modifiers shift,alt,shift", "--modifiers names shift twice"},
        // An option that holds one value is not silently given its last.
        {"A.dll --program 1 --program 2", "--program may be given once"},
        {"A.dll --screenshot a.png --screenshot b.png", "--screenshot may be given once"},
        {"A.dll --modifiers alt --modifiers shift", "--modifiers may be given once"},
        {"A.dll --time-limit 5 --time-limit 6", "--time-limit may be given once"},
        {"A.dll --program -1", "--program wants a program number"},
        {"A.dll --program 2x", "--program wants a program number"},
        {"A.dll --time-limit 0", "--time-limit wants seconds"},
        {"A.dll --time-limit nan", "--time-limit wants seconds"},
        {"A.dll --picture x.raw", "unknown option --picture"},
        {"A.dll --screenshot=x.png", "unknown option"},
        // The values render refuses, refused alike before anything starts.
        {"A.dll --set 6=-1e30", "--set 6 wants a value from 0 to 1, not '-1e30'"},
        {"A.dll --set 0=1.0001", "--set 0 wants a value from 0 to 1"},
        {"A.dll --set Releas=nan", "--set Releas wants a finite number"},
        {"A.dll --set 0=0.5x", "--set 0 wants a number, not '0.5x'"},
        {"A.dll --set 0.5", "--set wants PARAM=VALUE, not '0.5'"},
        {"A.dll --automate 0=2", "--automate 0 wants a value from 0 to 1"},
    };
    // ADD_FAILURE is reached only when parse returns without throwing.
    for (const Case& c : cases) {
        try {
            EditorRequest::parse(split(c.words), "--screenshot");
            ADD_FAILURE() << "accepted: " << c.words;
        } catch (const EditorRequestError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
                << c.words << " gave: " << error.what();
        }
    }
    // An empty picture path is refused as well.
    EXPECT_THROW(EditorRequest::parse({"A.dll", "--screenshot", ""}, "--screenshot"),
                 EditorRequestError);
}

// The Windows side reads the words zubhost writes with the same code, under another name for
// the picture.
TEST(EditorRequest, WritesWordsThatReadBackAsTheSameRequest) {
    // words("--picture") writes the request out with the picture under "--picture", so the second
    // parse must be told that name. Every field then has to come back the same.
    EditorRequest request =
        EditorRequest::parse(split("A.dll --drag 40,60:40,20 --click 7,8 --program 2 --set kHold=1 "
                                   "--automate 0=1 --modifiers alt,control --screenshot out.png"),
                             "--screenshot");
    EditorRequest again = EditorRequest::parse(request.words("--picture"), "--picture");
    EXPECT_EQ(again.plugin, request.plugin);
    EXPECT_EQ(again.program, request.program);
    EXPECT_EQ(again.settings, request.settings);
    // Compared against the flags themselves, so the check holds whichever order words() writes the
    // names in.
    EXPECT_EQ(again.heldKeys, HeldAlt | HeldControl);
    EXPECT_EQ(again.picture, "out.png");
    ASSERT_EQ(again.gestures.size(), 3u);
    // The gestures still come in their first order across the round trip: drag, click, then
    // automate. The --program and --set options written between them do not move them.
    EXPECT_EQ(describe(again.gestures[0]), "drag 40,60:40,20");
    EXPECT_EQ(describe(again.gestures[2]), "automate 0=1");
    EXPECT_EQ(describe(again.gestures[1]), "click 7,8");
}
