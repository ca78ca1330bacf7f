// The eight-character value formatters of the base class.

#include "RecordingPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// The non-finite inputs show that infinities and NaN produce the same overflow text as finite
// values that are too large.
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Formats into a guarded buffer and checks that nothing past the terminator was written.
template <class Format> std::string formatted(Format format) {
    // The buffer is prefilled with '#'. The text may be at most 8 characters, and every byte from
    // index 9 on must still be '#', so a formatter may write up to nine bytes including the
    // terminator. The result is copied up to the terminator.
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    format(buffer);
    EXPECT_LE(std::strlen(buffer), 8u);
    for (std::size_t i = 9; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], '#') << "byte " << i;
    return buffer;
}

TEST(Format, FloatsFillExactlyEightCharactersWithTruncatedDigits) {
    // Eight characters in total, counting sign and point, and digits are cut rather than rounded:
    // 0.123456789 gives 0.123456. Whole values up to 9999999 keep a trailing point. Anything that
    // needs more room, anything below -999999, and any non-finite value prints " Huge!  ".
    const std::pair<float, const char*> cases[] = {
        {12.5f, "12.50000"},
        {0.25f, "0.250000"},
        {-2.5f, "-2.50000"},
        {0.0f, "0.000000"},
        {0.001f, "0.001000"},
        {0.123456789f, "0.123456"},
        {1234567.0f, "1234567."},
        {9999999.0f, "9999999."},
        {-999999.0f, "-999999."},
        {-0.125f, "-0.12500"},
        {100.0f, "100.0000"},
        // Beyond what eight characters can hold, or not a number at all.
        {10000000.0f, " Huge!  "},
        {99999999.0f, " Huge!  "},
        {1e9f, " Huge!  "},
        {-1000000.0f, " Huge!  "},
        {-9999999.0f, " Huge!  "},
        {-1e9f, " Huge!  "},
        {Infinity, " Huge!  "},
        {-Infinity, " Huge!  "},
        {NaN, " Huge!  "},
    };
    BarePlugin plugin(nullptr);
    for (auto [value, text] : cases) {
        EXPECT_EQ(formatted([&](char* b) { plugin.formatFloat(value, b); }), text) << value;
    }
}

TEST(Format, IntegersAreRightAlignedInSevenColumns) {
    // Integers are padded to at least seven columns, but eight characters still fit, as 99999999
    // and -9999999 show. 100000000 and -10000000 would need nine and print the overflow text
    // instead.
    const std::pair<std::int32_t, const char*> cases[] = {
        {42, "     42"},         {0, "      0"},          {-5, "     -5"},
        {99999999, "99999999"},  {-9999999, "-9999999"},  {100000000, " Huge!  "},
        {-10000000, " Huge!  "}, {INT32_MAX, " Huge!  "}, {INT32_MIN, " Huge!  "},
    };
    BarePlugin plugin(nullptr);
    for (auto [value, text] : cases) {
        EXPECT_EQ(formatted([&](char* b) { plugin.formatInteger(value, b); }), text) << value;
    }
}

TEST(Format, DecibelsHertzAndMilliseconds) {
    BarePlugin plugin(nullptr);
    // 1 gives 0 and 10 gives 20, consistent with twenty times log10 of the value. Zero and
    // negative inputs have no logarithm and print "  -oo   ".
    const std::pair<float, const char*> decibels[] = {{1.0f, "0.000000"},
                                                      {10.0f, "20.00000"},
                                                      {0.0f, "  -oo   "},
                                                      {-1.0f, "  -oo   "},
                                                      {Infinity, " Huge!  "}};
    for (auto [value, text] : decibels) {
        EXPECT_EQ(formatted([&](char* b) { plugin.formatDecibels(value, b); }), text) << value;
    }
    EXPECT_EQ(formatted([&](char* b) { plugin.formatHertz(0.0f, b); }), "0.000000");
    // At the default 44100 Hz, 441 gives 100, consistent with the sample rate divided by the
    // value.
    EXPECT_EQ(formatted([&](char* b) { plugin.formatHertz(441.0f, b); }), "100.0000");
    // Samples convert to milliseconds through the sample rate: 44100 samples at 44100 Hz is 1000
    // ms, and 441 samples is 10 ms.
    EXPECT_EQ(formatted([&](char* b) { plugin.formatMilliseconds(44100.0f, b); }), "1000.000");
    EXPECT_EQ(formatted([&](char* b) { plugin.formatMilliseconds(441.0f, b); }), "10.00000");
    plugin.changeSampleRate(0.0f); // a host mistake must not give an endless number
    EXPECT_EQ(formatted([&](char* b) { plugin.formatMilliseconds(441.0f, b); }), " Huge!  ");
}

} // namespace
