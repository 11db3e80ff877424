// Loss-of-frame counters and history of the simulated node, driven by the
// frame-drop plans the tester runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/simcn/device_services.h"
#include "tests/simcnsdo/fake_objects.h"

using namespace simcn;
using namespace simcntest;

namespace {

// Names the frame a row drops; indexOf maps each kind to the counter object the test reads for it.
enum class Lost { Soc, Soa, Preq };

struct Row {
    const char* what;
    Lost lost;
    std::vector<int> plan;  // drop n cycles, pass n, drop n, ...
    uint32_t threshold;
    bool fallBack;
    uint32_t cumulative;
    uint32_t maxCount;  // highest threshold count seen (cleared at the threshold)
    // Threshold count read one clean cycle after the plan, before the long tail of clean cycles;
    // checked only for rows that fall back or log.
    uint32_t countAfter;
    uint16_t historyCode;  // 0: no entry
    // State handed to the node at the start of the row; 0x5D and 0x1C rows check which states
    // count losses.
    uint8_t startState = 0xFD;
    // Name and value pairs set through setKnob after the previous row's knobs are cleared.
    std::vector<std::pair<std::string, std::string>> knobs = {};
    // Expected low 12 bits of the first little-endian word of the history entry.
    uint16_t historyProfile = 2;
};

// Collected over every cycle of a row, so a fall-back or peak at any frame shows even if later
// cycles clear it.
struct Outcome {
    bool fallBack = false;
    uint32_t maxCount = 0;
};

class ErrorCountersTest : public ::testing::Test {
protected:
    ErrorCountersTest()
    {
        // Sub 0 of 0x1003 is the entry count the test reads; subs 1 to 4 are 20-byte entries
        // starting zeroed.
        od.add(0x1003, 0, Access::rw, 0, 1);
        for (uint8_t sub = 1; sub <= 4; ++sub) {
            od.addBytes(0x1003, sub, Access::ro, std::vector<uint8_t>(20, 0));
        }
        // For each counter object the test reads sub 1 as the cumulative count, sub 2 as the
        // threshold count and sub 3 as the threshold, whose default is 15.
        for (uint16_t index : {0x1C0B, 0x1C0C, 0x1C0D}) {
            od.add(index, 1, Access::rw, 0, 4);
            od.add(index, 2, Access::ro, 0, 4);
            od.add(index, 3, Access::rw, 15, 4);
        }
    }

    // One cycle: SoC, PReq to this node, SoA; `drop` leaves one of them out.
    void cycle(std::optional<Lost> drop, Outcome& outcome, uint16_t index)
    {
        // Order of a cycle: SoC, then PReq, then SoA.
        const std::pair<CycleFrame, Lost> frames[] = {
            {CycleFrame::Soc, Lost::Soc}, {CycleFrame::Preq, Lost::Preq}, {CycleFrame::Soa, Lost::Soa}};
        for (const auto& [frame, kind] : frames) {
            if (drop == kind) {
                continue;
            }
            // Changes the state before the SoC is passed in, so that SoC is judged in the new
            // state.
            if (frame == CycleFrame::Soc && state == 0x1D) {
                state = 0x5D;  // PreOp1 -> PreOp2 on SoC
            }
            // A true return is taken as a fall-back: the test moves the state to 0x1D, and the
            // next SoC moves it on to 0x5D.
            if (services.onCycleFrame(frame, state)) {
                outcome.fallBack = true;
                state = 0x1D;
            }
            // Sampled after every frame, so a count cleared within the frame that reached the
            // threshold is never seen; negative rows peak at 8, not 15.
            outcome.maxCount = std::max<uint32_t>(outcome.maxCount, od.number(index, 2));
        }
    }

    FakeObjects od;
    DeviceServices services{od, ""};
    uint8_t state = 0xFD;
};

uint16_t indexOf(Lost lost)
{
    // Anything not SoC or SoA falls through to the PReq object.
    return lost == Lost::Soc ? 0x1C0B : lost == Lost::Soa ? 0x1C0C : 0x1C0D;
}

TEST_F(ErrorCountersTest, DropPlansMoveTheCountersAsTheThresholdRulesSay)
{
    // Drop, pass, drop: with the node's 8 per loss and 1 off per clean cycle the count goes 8, 7,
    // 15, and 15 reaches the threshold.
    const std::vector<int> negative{1, 1, 1};
    // Drops at 8, 14, 14, 14 with passes that bring it back to 6 each time, so 14 is the peak and
    // four drops make the cumulative 4.
    const std::vector<int> positive{1, 2, 1, 8, 1, 8, 1};
    const std::vector<int> twice{2};
    const Row rows[] = {
        {"negative SoC", Lost::Soc, negative, 15, true, 2, 8, 0, 0x8245},
        {"negative SoA", Lost::Soa, negative, 15, true, 2, 8, 0, 0x8244},
        {"negative PReq", Lost::Preq, negative, 15, true, 2, 8, 0, 0x8242},
        {"positive SoC", Lost::Soc, positive, 15, false, 4, 14, 5, 0},
        {"positive SoA", Lost::Soa, positive, 15, false, 4, 14, 5, 0},
        {"positive PReq", Lost::Preq, positive, 15, false, 4, 14, 5, 0},
        {"disabled SoC", Lost::Soc, twice, 0, false, 2, 0, 0, 0},
        {"disabled SoA", Lost::Soa, twice, 0, false, 2, 0, 0, 0},
        {"disabled PReq", Lost::Preq, twice, 0, false, 2, 0, 0, 0},
        {"PReq not expected in PreOp2", Lost::Preq, negative, 15, false, 0, 0, 0, 0, 0x5D},
        {"SoC loss in PreOp2 counts", Lost::Soc, negative, 15, true, 2, 8, 0, 0x8245, 0x5D},
        {"nothing counts in NotActive", Lost::Soc, negative, 15, false, 0, 0, 0, 0, 0x1C},
        // Fault knobs, each with the fault it names.
        {"knob: no fall-back", Lost::Soc, negative, 15, false, 2, 8, 0, 0x8245, 0xFD, {{"err_no_fallback", "1"}}},
        {"knob: count kept", Lost::Soa, negative, 15, true, 2, 15, 15, 0x8244, 0xFD, {{"err_no_count_reset", "1"}}},
        {"knob: no history", Lost::Preq, negative, 15, true, 2, 8, 0, 0, 0xFD, {{"err_no_history", "1"}}},
        {"knob: profile", Lost::Soc, negative, 15, true, 2, 8, 0, 0x8245, 0xFD, {{"err_history_profile", "3"}}, 3},
        {"knob: code", Lost::Soc, negative, 15, true, 2, 8, 0, 0x1234, 0xFD, {{"err_history_code", "0x1234"}}},
        {"knob: no decrement", Lost::Soc, positive, 15, true, 4, 8, 0, 0x8245, 0xFD, {{"err_no_decrement", "1"}}},
        {"knob: threshold - 1", Lost::Soa, positive, 15, true, 4, 8, 7, 0x8244, 0xFD, {{"err_threshold_offset", "-1"}}},
        {"knob: threshold 0 counts", Lost::Preq, twice, 0, true, 1, 0, 0, 0x8242, 0xFD, {{"err_count_disabled", "1"}}},
        {"knob: threshold 0 logs", Lost::Soc, twice, 0, false, 2, 0, 0, 0x8245, 0xFD, {{"err_history_disabled", "1"}}},
    };
    // With err_threshold_offset -1 the positive plan reaches 14, falls back and clears; then 8
    // passes to 0, drop to 8 twice more, and one clean cycle leaves countAfter 7.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        services.clearKnobs();
        for (const auto& [name, value] : row.knobs) {
            ASSERT_EQ(services.setKnob(name, value), "");
        }
        const uint16_t index = indexOf(row.lost);
        // Every counter is zeroed so a count left by an earlier row cannot leak into this one or
        // the other-kind check.
        for (uint16_t i : {0x1C0B, 0x1C0C, 0x1C0D}) {
            od.setNumber(i, 1, 0);
            od.setNumber(i, 2, 0);
        }
        od.setNumber(index, 3, row.threshold);
        od.setNumber(0x1003, 0, 0);
        // Restarts the node's cycle tracking so the previous row's last frame is not taken as part
        // of this row's first cycle.
        services.restartCycle();
        state = row.startState;

        Outcome outcome;
        // Three whole cycles run before the plan, so the first drop comes after complete cycles.
        for (int i = 0; i < 3; ++i) {
            cycle(std::nullopt, outcome, index);
        }
        for (size_t step = 0; step < row.plan.size(); ++step) {
            for (int n = 0; n < row.plan[step]; ++n) {
                // Even steps of the plan drop the row's frame, odd steps pass.
                cycle(step % 2 == 0 ? std::optional<Lost>(row.lost) : std::nullopt, outcome, index);
            }
        }
        cycle(std::nullopt, outcome, index);  // a lost SoA shows at the next SoC
        const uint32_t countAfter = static_cast<uint32_t>(od.number(index, 2));
        // A late fall-back or count would still show in outcome or the cumulative count.
        for (int i = 0; i < 30; ++i) {
            cycle(std::nullopt, outcome, index);
        }

        EXPECT_EQ(outcome.fallBack, row.fallBack);
        EXPECT_EQ(od.number(index, 1), row.cumulative);
        EXPECT_EQ(outcome.maxCount, row.maxCount);
        // With threshold 0 and err_count_disabled, the first PReq loss falls back; the next SoC
        // moves to 0x5D, where a PReq loss is not counted, so cumulative is 1.
        if (row.fallBack || row.historyCode != 0) {
            EXPECT_EQ(countAfter, row.countAfter);
        }
        for (uint16_t other : {0x1C0B, 0x1C0C, 0x1C0D}) {
            if (other != index) {
                EXPECT_EQ(od.number(other, 1), 0u) << "no loss of another kind: " << std::hex << other;
            }
        }
        if (row.historyCode == 0) {
            EXPECT_EQ(od.number(0x1003, 0), 0u);
        } else {
            ASSERT_GE(od.number(0x1003, 0), 1u);
            const auto& entry = od.value(0x1003, 1);
            ASSERT_EQ(entry.size(), 20u);
            // Bytes 0 and 1 form a little-endian word whose low 12 bits hold the profile; bytes 2
            // and 3 hold the code.
            EXPECT_EQ((entry[0] | entry[1] << 8) & 0x0FFF, row.historyProfile);
            EXPECT_EQ(entry[2] | entry[3] << 8, row.historyCode);
        }
    }
}

TEST_F(ErrorCountersTest, CyclicFramesWithoutLossNeverCount)
{
    Outcome outcome;
    // Start in the middle of a cycle, as after a reset: no loss before the first SoC.
    services.onCycleFrame(CycleFrame::Soa, 0xFD);
    services.onCycleFrame(CycleFrame::Preq, 0xFD);
    for (int i = 0; i < 50; ++i) {
        cycle(std::nullopt, outcome, 0x1C0B);
    }
    EXPECT_FALSE(outcome.fallBack);
    for (uint16_t index : {0x1C0B, 0x1C0C, 0x1C0D}) {
        EXPECT_EQ(od.number(index, 1), 0u);
        EXPECT_EQ(od.number(index, 2), 0u);
    }
}

TEST_F(ErrorCountersTest, NodeWithoutCounterObjectsIgnoresLosses)
{
    // Holds none of the counter objects, so every frame, including a SoA and PReq with no SoC
    // between, must return false.
    FakeObjects bare;
    bare.add(0x1006, 0, Access::rw, 40000, 4);
    DeviceServices plain(bare, "");
    for (CycleFrame f : {CycleFrame::Soc, CycleFrame::Soa, CycleFrame::Preq, CycleFrame::Soa, CycleFrame::Preq}) {
        EXPECT_FALSE(plain.onCycleFrame(f, 0xFD));
    }
}

}  // namespace
