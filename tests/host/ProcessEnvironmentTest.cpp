/*
 * Checks that two captures of the process's rounding mode and C locale compare equal when nothing
 * changed, and that changing either makes a capture differ and be named.
 */
#include "ProcessEnvironment.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>

// What a plug-in might change behind the host's back shows up, named, and nothing else does.
TEST(ProcessEnvironment, NamesAChangedRoundingModeAndLocale) {
    ProcessEnvironment before = ProcessEnvironment::capture();
    EXPECT_EQ(ProcessEnvironment::capture(), before);

    std::fesetround(FE_UPWARD);
    ProcessEnvironment rounded = ProcessEnvironment::capture();
    // Restored at once, so the locale check below and the final comparison see only the locale
    // change.
    std::fesetround(before.rounding);
    EXPECT_NE(rounded, before);
    EXPECT_NE(rounded.differencesFrom(before).find("rounding mode"), std::string::npos);

    ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    ProcessEnvironment localised = ProcessEnvironment::capture();
    // Restores every category from the first capture, so the last comparison can expect equality.
    std::setlocale(LC_ALL, before.cLocale.c_str());
    EXPECT_NE(localised.differencesFrom(before).find("C locale"), std::string::npos);
    EXPECT_EQ(ProcessEnvironment::capture(), before);
}
