// The silence watch's rule as a table: what the test asked for, what the
// driver saw of the device, and whether the device counts as lost.
#include <gtest/gtest.h>

#include <vector>

#include "engine/silencewatch.h"

namespace
{

using Quarvel::SilenceWatch;
using Verdict = SilenceWatch::Verdict;
using Leave = SilenceWatch::Leave;

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kRunStart = 1000 * kMs;
constexpr std::int64_t kSpan = 1000 * kMs;

// One step of a test run, at a time in ms after the run's start.
struct Step
{
    enum Kind
    {
        ALLOW_RESET,
        ALLOW_UNTIL_END,
        END_PREPARATION,
        END_TEST,         // the device answering at the test's end
        END_TEST_SILENT   // the device as the case's record has it
    } kind;
    std::int64_t atMs;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
    // The record: last frame, first and latest request in vain (ms after
    // the run's start; -1: none, -2000: before the run).
    std::int64_t heardMs, firstMs, lastMs;
    std::int64_t nowMs;
    Verdict verdict;
};

std::int64_t At(std::int64_t ms)
{
    return ms < 0 && ms != -2000 ? 0 : kRunStart + ms * kMs;
}

tEdrvNodeSilence Record(const Case& c)
{
    tEdrvNodeSilence silence{};
    silence.lastHeardNs = At(c.heardMs);
    silence.firstUnansweredNs = At(c.firstMs);
    silence.lastAskedNs = At(c.lastMs);
    silence.firstUnansweredType = 0x05;
    silence.firstUnansweredService = 0x02;
    return silence;
}

TEST(SilenceWatch, JudgesWhoseSilenceItIs)
{
    const Case cases[] = {
        {"answering", {}, 5000, -1, -1, 9000, Verdict::ANSWERS},
        {"a request in flight", {}, 5000, 5001, 5001, 5002, Verdict::PENDING},
        {"a second without an answer", {}, 5000, 5100, 5300, 6100, Verdict::LOST},
        {"just short of a second", {}, 5000, 5100, 5300, 6099, Verdict::PENDING},
        {"never heard in this run: the set-up's", {}, -1, 5100, 5300, 60000, Verdict::ANSWERS},
        {"heard only before the run", {}, -2000, 5100, 5300, 60000, Verdict::ANSWERS},
        {"a reset asked for before the silence", {{Step::ALLOW_RESET, 5000}}, 5010, 5050, 9000, 20000,
         Verdict::ASKED},
        {"silent before the reset was asked", {{Step::ALLOW_RESET, 5200}}, 5000, 5100, 9000, 6100, Verdict::LOST},
        {"back from the reset, then silent", {{Step::ALLOW_RESET, 5000}}, 6500, 6600, 6600, 7600, Verdict::LOST},
        {"answering a moment after the reset, then silent (rebooting)", {{Step::ALLOW_RESET, 5000}}, 5300, 5400,
         9000, 20000, Verdict::ASKED},
        {"a second reset keeps the leave", {{Step::ALLOW_RESET, 5000}, {Step::ALLOW_RESET, 6000}}, 6500, 6600,
         9000, 20000, Verdict::ASKED},
        {"a state command: the test's until its end", {{Step::ALLOW_UNTIL_END, 5000}}, 9000, 9100, 9100, 20000,
         Verdict::ASKED},
        {"the leave ends with the test", {{Step::ALLOW_UNTIL_END, 5000}, {Step::END_TEST, 8000}}, 9000, 9100, 9100,
         10100, Verdict::LOST},
        {"a reset asked in a later test does not excuse an earlier silence",
         {{Step::END_TEST_SILENT, 5200}, {Step::ALLOW_RESET, 5300}}, 5000, 5100, 5100, 6100, Verdict::LOST},
        {"left behind by the test that asked: the next preparation's", {{Step::ALLOW_RESET, 5000},
                                                                         {Step::END_TEST_SILENT, 8000}},
         5010, 5050, 9000, 20000, Verdict::ASKED},
        {"left behind: counted from the end of the next preparation",
         {{Step::ALLOW_RESET, 5000}, {Step::END_TEST_SILENT, 8000}, {Step::END_PREPARATION, 9000}}, 5010, 5050,
         9500, 9999, Verdict::PENDING},
        {"left behind: lost a second after that preparation",
         {{Step::ALLOW_RESET, 5000}, {Step::END_TEST_SILENT, 8000}, {Step::END_PREPARATION, 9000}}, 5010, 5050,
         9500, 10000, Verdict::LOST},
        {"left behind: the next test's reset takes it over",
         {{Step::ALLOW_RESET, 5000}, {Step::END_TEST_SILENT, 8000}, {Step::ALLOW_RESET, 8100},
          {Step::END_PREPARATION, 9000}},
         5010, 5050, 9500, 20000, Verdict::ASKED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan);
        const tEdrvNodeSilence silence = Record(c);
        for (const Step& step : c.steps)
        {
            const std::int64_t at = At(step.atMs);
            switch (step.kind)
            {
            case Step::ALLOW_RESET: watch.Allow(Leave::RESET, at); break;
            case Step::ALLOW_UNTIL_END: watch.Allow(Leave::UNTIL_END, at); break;
            case Step::END_PREPARATION: watch.EndPreparation(at); break;
            case Step::END_TEST: watch.EndTest(tEdrvNodeSilence{at, 0, 0, 0, 0, 0, 0, 0}, at); break;
            case Step::END_TEST_SILENT: watch.EndTest(silence, at); break;
            }
        }
        EXPECT_EQ(static_cast<int>(watch.Judge(silence, At(c.nowMs))), static_cast<int>(c.verdict));
    }
}

// The silence counts only as far as the capture has read the wire: a
// capture that fell behind may hold the device's answer unread.
TEST(SilenceWatch, CountsTheSilenceOnlyAsFarAsTheCaptureRead)
{
    struct Row
    {
        const char* name;
        std::int64_t seenMs;  // wire time of the capture's latest frame; -1: not known
        Verdict verdict;
    };
    const Row rows[] = {
        {"not known (no capture's word): by the clock", -1, Verdict::LOST},
        {"read a span past the request: lost", 6100, Verdict::LOST},
        {"read only to just before the span's end: not yet", 6099, Verdict::PENDING},
        {"the capture stopped before the request", 5050, Verdict::PENDING},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan);
        tEdrvNodeSilence silence{At(5000), At(5100), At(5300), 0x05, 0x02, 0x05, 0x02, At(row.seenMs)};
        EXPECT_EQ(watch.Judge(silence, At(60000)), row.verdict);
    }
}

// A leave of a reset ends once the device answers a span after it: a later
// silence is the device's again.
TEST(SilenceWatch, AResetLeaveEndsWhenTheDeviceIsBack)
{
    SilenceWatch watch;
    watch.Start(kRunStart, kSpan);
    watch.Allow(Leave::RESET, At(5000));
    tEdrvNodeSilence rebooting{At(4990), At(5100), At(5500), 0x05, 0x01, 0x05, 0x01};
    EXPECT_EQ(watch.Judge(rebooting, At(9000)), Verdict::ASKED);
    const tEdrvNodeSilence back{At(9100), 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(watch.Judge(back, At(9200)), Verdict::ANSWERS);
    // Back, but not a span after the reset yet: still the test's.
    const tEdrvNodeSilence again{At(5800), At(5900), At(5900), 0x05, 0x02, 0x05, 0x02};
    EXPECT_EQ(watch.Judge(again, At(7000)), Verdict::ASKED);
    const tEdrvNodeSilence later{At(9100), At(9200), At(9200), 0x05, 0x02, 0x05, 0x02};
    EXPECT_EQ(watch.Judge(later, At(10200)), Verdict::LOST);
    // The leave is over for good: the same record as before is the device's now.
    EXPECT_EQ(watch.Judge(again, At(7000)), Verdict::LOST);
}

// A new run forgets the last run's leave and what it carried.
TEST(SilenceWatch, ARunStartsWithoutALeave)
{
    SilenceWatch watch;
    watch.Start(kRunStart, kSpan);
    watch.Allow(Leave::UNTIL_END, At(100));
    const std::int64_t start2 = At(50000);
    watch.Start(start2, kSpan);
    const tEdrvNodeSilence silence{start2 + 100 * kMs, start2 + 200 * kMs, start2 + 200 * kMs, 5, 2, 5, 2};
    EXPECT_EQ(watch.Judge(silence, start2 + 1300 * kMs), Verdict::LOST);
}

} // namespace
