// Two tests for the filter check's own test (gtest-filtered_test.sh): what
// a filter selects of them is known.
#include <gtest/gtest.h>

TEST(Selected, Runs)
{
    SUCCEED();
}

TEST(Selected, AlsoRuns)
{
    SUCCEED();
}
