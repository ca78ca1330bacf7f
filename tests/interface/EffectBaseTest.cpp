/*
 * Builds an instance through the library's entry point, checks its record tag, and expects 1 back
 * from closing it.
 */
#include "FakeHost.h"
#include "PluginLibrary.h"

#include <gtest/gtest.h>

TEST(EntryPoint, LibraryCreatesAndClosesAnInstance) {
    PluginLibrary library;
    FakeHost host;
    PluginRecord* record = host.create(library.entry());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->recordTag, RecordTag);
    EXPECT_EQ(host.close(), 1);
}
