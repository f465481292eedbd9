/*
 * Checks the bitrate and frequency tables and the two helpers that lead from text to a table
 * position. StrToInt turns a value text into a 32-bit integer or nothing, and positionOf finds
 * that integer's index in a table or nothing. Both tables must hold distinct values so that a text
 * maps to one position only.
 */
#include "options/value_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using nuxa::StrToInt;
using nuxa::TablaBitrates;
using nuxa::TablaFrecuencias;

TEST(ValueTables, EachValueHasOnePosition)
{
    // These last positions match where positionOf finds 320 and 48 below.
    EXPECT_EQ(nuxa::lastPosition(TablaBitrates), 17);
    EXPECT_EQ(nuxa::lastPosition(TablaFrecuencias), 8);
    // Distinct values: a value text places its bar at one position at most.
    EXPECT_EQ(std::set<std::int32_t>(TablaBitrates.begin(), TablaBitrates.end()).size(), TablaBitrates.size());
    EXPECT_EQ(std::set<std::int32_t>(TablaFrecuencias.begin(), TablaFrecuencias.end()).size(), TablaFrecuencias.size());
}

struct StrToIntCase {
    const char* text;
    std::optional<std::int32_t> expected;
};

class StrToIntTest : public testing::TestWithParam<StrToIntCase> {};

TEST_P(StrToIntTest, ConvertsOrFails)
{
    const StrToIntCase& c = GetParam();
    EXPECT_EQ(StrToInt(c.text), c.expected) << '"' << c.text << '"';
}

// Accepted shape: any number of leading spaces, at most one sign, then only decimal digits within
// the int32 range, with leading zeros read as decimal ("08" gives 8); a tab, a trailing space, a
// point, a hex prefix or one past either limit gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntTest,
    testing::Values(StrToIntCase{"128", 128}, StrToIntCase{"0", 0}, StrToIntCase{"08", 8},
                    StrToIntCase{"0128", 128}, StrToIntCase{" 128", 128}, StrToIntCase{"   48", 48},
                    StrToIntCase{"+5", 5}, StrToIntCase{"-5", -5}, StrToIntCase{" -0", 0},
                    StrToIntCase{"2147483647", 2147483647}, StrToIntCase{"-2147483648", INT32_MIN},
                    StrToIntCase{"", std::nullopt}, StrToIntCase{" ", std::nullopt},
                    StrToIntCase{"128 ", std::nullopt}, StrToIntCase{"abc", std::nullopt},
                    StrToIntCase{"12a", std::nullopt}, StrToIntCase{"+", std::nullopt},
                    StrToIntCase{"-", std::nullopt}, StrToIntCase{"+-1", std::nullopt},
                    StrToIntCase{"- 1", std::nullopt}, StrToIntCase{"2147483648", std::nullopt},
                    StrToIntCase{"-2147483649", std::nullopt},
                    StrToIntCase{"99999999999999999999", std::nullopt},
                    StrToIntCase{"\t128", std::nullopt}, StrToIntCase{"1.5", std::nullopt},
                    StrToIntCase{"0x10", std::nullopt}));

TEST(PositionOf, FindsTheEntryOrNone)
{
    // Positions are table indices, not values: 8 is at 0, 18 at 2, 128 at 12, and values between
    // entries such as 80 or 100 give nothing.
    EXPECT_EQ(nuxa::positionOf(TablaBitrates, 128), 12);
    EXPECT_EQ(nuxa::positionOf(TablaBitrates, 8), 0);
    EXPECT_EQ(nuxa::positionOf(TablaBitrates, 320), 17);
    EXPECT_EQ(nuxa::positionOf(TablaBitrates, 18), 2);
    EXPECT_EQ(nuxa::positionOf(TablaBitrates, 80), std::nullopt);
    EXPECT_EQ(nuxa::positionOf(TablaBitrates, 100), std::nullopt);
    EXPECT_EQ(nuxa::positionOf(TablaFrecuencias, 48), 8);
    EXPECT_EQ(nuxa::positionOf(TablaFrecuencias, 11), 1);
    EXPECT_EQ(nuxa::positionOf(TablaFrecuencias, 128), std::nullopt);
}

} // namespace
