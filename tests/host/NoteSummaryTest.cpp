#include "NoteSummary.h"

#include <gtest/gtest.h>

// A note sounds from its note-on until as many note-offs (or velocity-0 note-ons) of its
// channel and number have come; a note-off with no note sounding is ignored; a note never
// ended lasts until the end.
TEST(NoteSummary, NotesSoundFromTheirNoteOnToTheNoteOffThatEndsThem) {
    NoteSummary notes;
    for (const MidiMessage& message : std::vector<MidiMessage>{{0, {0x90, 60, 100}},
                                                               {10, {0x90, 60, 50}},
                                                               {20, {0x80, 60, 0}},
                                                               {30, {0x90, 60, 0}},
                                                               {35, {0x80, 61, 0}},
                                                               {40, {0x91, 72, 127}},
                                                               {99, {0xB0, 7, 100}}})
        notes.add(message);
    notes.finish(100);
    struct Case {
        int note;
        std::int64_t from, to;
        int velocity;
    };
    const Case cases[] = {
        {60, 0, 1, 100}, {60, 25, 30, 100},  {60, 30, 40, 0},   {61, 0, 100, 0},
        {72, 39, 40, 0}, {72, 99, 100, 127}, {72, 100, 200, 0}, {59, 0, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notes.velocity(c.note, c.from, c.to), c.velocity)
            << c.note << " in " << c.from << ".." << c.to;
    EXPECT_EQ(notes.lowest(), 60);
    EXPECT_EQ(notes.highest(), 72);
    EXPECT_TRUE(notes.noteStarts(10, 11));
    EXPECT_FALSE(notes.noteStarts(11, 40));
    EXPECT_TRUE(notes.noteStarts(40, 41));
}

// However long the render, the summary keeps its size: stretches merge, and a short note far
// out still shows, as do the early ones; nothing shows past the stretches' reach.
TEST(NoteSummary, KeepsEveryNoteOfALongRender) {
    NoteSummary notes;
    notes.add({0, {0x90, 40, 90}});
    notes.add({30, {0x80, 40, 0}});
    notes.add({3000, {0x90, 50, 70}});
    notes.add({3010, {0x80, 50, 0}});
    const std::int64_t far = 50'000'000;
    notes.add({far, {0x90, 80, 20}});
    notes.add({far, {0x80, 80, 0}}); // ended on its own frame: still one frame long
    notes.finish(far + 1);
    EXPECT_EQ(notes.velocity(40, 0, 100), 90);
    EXPECT_EQ(notes.velocity(80, far - 10, far + 10), 20);
    EXPECT_EQ(notes.velocity(80, 0, far / 2), 0);
    EXPECT_EQ(notes.velocity(40, far / 2, far), 0);
    EXPECT_EQ(notes.velocity(50, 0, 10000), 70);
    EXPECT_EQ(notes.velocity(50, 40000, far), 0);
    EXPECT_TRUE(notes.noteStarts(far - 1000, far + 1000));
    EXPECT_FALSE(notes.noteStarts(far / 4, far / 2));
    EXPECT_EQ(notes.velocity(80, std::int64_t(1) << 40, (std::int64_t(1) << 40) + 5), 0);
}
