// Store, restore and reset values of the simulated node.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/simcn/device_services.h"
#include "tests/simcnsdo/fake_objects.h"

using namespace simcn;
using namespace simcntest;

namespace {

// Signature word for the store request: a 0x1010 sub-index accepts only this value, written as 4
// little-endian bytes; any other word is refused with 0x08000020.
constexpr uint32_t kSave = 0x65766173;
// Signature word for the restore request on 0x1011 sub-indices; writing kSave there is refused the
// same way.
constexpr uint32_t kLoad = 0x64616F6C;

// Sub-indices 1 to 4 of 0x1010 and 0x1011 hold 1, and the value test checks they still hold 1
// after signature writes. 0x1003 has only subs 1 and 2, so a read of sub 3 finds no entry.
void addObjects(FakeObjects& od)
{
    od.add(0x1003, 0, Access::rw, 0, 1);
    od.addBytes(0x1003, 1, Access::ro, std::vector<uint8_t>(20, 0));
    od.addBytes(0x1003, 2, Access::ro, std::vector<uint8_t>(20, 0));
    od.add(0x1006, 0, Access::rw, 40000, 4);
    for (uint8_t sub = 1; sub <= 4; ++sub) {
        od.add(0x1010, sub, Access::rw, 1, 4);
        od.add(0x1011, sub, Access::rw, 1, 4);
    }
    od.add(0x1C0B, 1, Access::rw, 0, 4);
    od.add(0x1C0B, 2, Access::ro, 0, 4);
    od.add(0x1C0B, 3, Access::rw, 15, 4);
    od.add(0x2001, 3, Access::rw, 0x100, 4);
    od.add(0x6000, 1, Access::rw, 5, 4);
}

class StoreRestoreTest : public ::testing::Test {
protected:
    StoreRestoreTest()
    {
        // The pid and the test name keep parallel test processes and separate tests from sharing
        // one store file. remove_all first clears anything left by an earlier run that had the
        // same pid.
        dir_ = std::filesystem::temp_directory_path() /
               ("simcnsdo-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path = (dir_ / "store.txt").string();
        // Each test starts on a powered device with an empty knob list; tests that need knobs fill
        // knobList and call powerOn again.
        powerOn();
    }
    ~StoreRestoreTest() override { std::filesystem::remove_all(dir_); }

    // A power cycle: everything volatile is gone, the store file stays.
    void powerOn()
    {
        // The services are built over *od, so they go before the objects are replaced. Destroying
        // them also finishes any pending store write, as the slow-disk test relies on.
        services.reset();
        od = std::make_unique<FakeObjects>();
        addObjects(*od);
        services = std::make_unique<DeviceServices>(*od, path);
        // Knobs are set before the power-on reset, so that reset, including loading the store
        // file, already sees them. A failed ASSERT here leaves only powerOn, not the test.
        for (const auto& [name, value] : knobList) {
            ASSERT_EQ(services->setKnob(name, value), "");
        }
        services->onReset(ResetKind::PowerOn);
    }
    // Returns the abort code of the write, 0 when accepted; the value always goes out as 4
    // little-endian bytes.
    uint32_t write(uint16_t index, uint8_t sub, uint32_t value)
    {
        auto bytes = le(value, 4);
        return services->objects().write(index, sub, bytes.data(), bytes.size());
    }
    // Reads the number straight from the fake objects, not through the services' object view.
    uint64_t value(uint16_t index, uint8_t sub) { return od->number(index, sub); }

    std::filesystem::path dir_;
    std::string path;
    std::vector<std::pair<std::string, std::string>> knobList;
    std::unique_ptr<FakeObjects> od;
    std::unique_ptr<DeviceServices> services;
};

// Each step maps to one case of the switch in the value test; Check does nothing and only marks a
// point in a row.
enum class Step { Write, Save1, Save2, Save4, Load1, Load2, SwReset, ResetNode, ResetCom, ResetConf, Power, Check };

struct Row {
    const char* what;
    std::vector<Step> steps;
    uint64_t expected1006;  // 0x1006 after the steps (written: 1000, default: 40000)
    uint64_t expected2001;  // 0x2001/3 (written: 0x200, default: 0x100)
    std::vector<std::pair<std::string, std::string>> knobs = {};
};

TEST_F(StoreRestoreTest, ValuesAfterStoreResetAndRestore)
{
    using S = Step;
    // Worked row, "later save replaces": Save1 stores 1000 and 0x200, ResetNode restores both, and
    // Load1 then asks for defaults. Save2 stores the communication group again, so after power
    // 0x1006 keeps 1000 while 0x2001 falls back to 0x100.
    const Row rows[] = {
        {"written, no reset", {S::Write}, 1000, 0x200},
        {"ResetConfiguration keeps", {S::Write, S::ResetConf}, 1000, 0x200},
        {"ResetCommunication reloads communication only", {S::Write, S::ResetCom}, 40000, 0x200},
        {"ResetNode reloads all", {S::Write, S::ResetNode}, 40000, 0x100},
        {"SwReset reloads all", {S::Write, S::SwReset}, 40000, 0x100},
        {"power cycle reloads all", {S::Write, S::Power}, 40000, 0x100},
        {"stored survives SwReset", {S::Write, S::Save1, S::SwReset}, 1000, 0x200},
        {"stored survives ResetNode", {S::Write, S::Save1, S::ResetNode}, 1000, 0x200},
        {"stored survives power", {S::Write, S::Save1, S::Power, S::Power}, 1000, 0x200},
        {"load changes nothing at once", {S::Write, S::Save1, S::Load1}, 1000, 0x200},
        {"load then ResetNode gives defaults", {S::Write, S::Save1, S::Load1, S::ResetNode}, 40000, 0x100},
        {"load then ResetCommunication", {S::Write, S::Save1, S::Load1, S::ResetCom}, 40000, 0x200},
        {"load then ResetConfiguration keeps", {S::Write, S::Save1, S::Load1, S::ResetConf}, 1000, 0x200},
        {"load then power", {S::Write, S::Save1, S::Load1, S::Power}, 40000, 0x100},
        {"load without save", {S::Write, S::Load1, S::ResetConf}, 1000, 0x200},
        {"communication group only", {S::Write, S::Save2, S::ResetNode}, 1000, 0x100},
        {"manufacturer group only", {S::Write, S::Save4, S::Power}, 40000, 0x200},
        {"load of another group keeps", {S::Write, S::Save1, S::Load2, S::ResetNode}, 40000, 0x200},
        {"later save replaces", {S::Write, S::Save1, S::ResetNode, S::Load1, S::Save2, S::Power}, 1000, 0x100},
        // Fault knobs: each shows the fault it names.
        {"knob: save not persisted", {S::Write, S::Save1, S::SwReset}, 40000, 0x100, {{"store_not_persist", "1"}}},
        {"knob: load at once", {S::Write, S::Save1, S::Load1}, 40000, 0x100, {{"store_load_at_once", "1"}}},
        {"knob: resets reload nothing", {S::Write, S::ResetNode}, 1000, 0x200, {{"store_reset_keeps", "1"}}},
        {"knob: ResetConfiguration reloads",
         {S::Write, S::ResetConf},
         40000,
         0x200,
         {{"store_resetconf_reloads", "1"}}},
        {"knob: load ignored", {S::Write, S::Save1, S::Load1, S::ResetNode}, 1000, 0x200, {{"store_ignore_load", "1"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from no store file and a fresh power-on, so no row inherits a store or
        // values from the one before.
        std::filesystem::remove(path);
        // knobList must be set before powerOn, which is where the knobs are applied.
        knobList = row.knobs;
        powerOn();
        for (Step step : row.steps) {
            uint32_t code = 0;
            switch (step) {
            case S::Write:
                // ORing the two codes makes the step fail if either write was refused.
                code = write(0x1006, 0, 1000) | write(0x2001, 3, 0x200);
                break;
            case S::Save1: code = write(0x1010, 1, kSave); break;
            case S::Save2: code = write(0x1010, 2, kSave); break;
            case S::Save4: code = write(0x1010, 4, kSave); break;
            case S::Load1: code = write(0x1011, 1, kLoad); break;
            case S::Load2: code = write(0x1011, 2, kLoad); break;
            case S::SwReset: services->onReset(ResetKind::SwReset); break;
            case S::ResetNode: services->onReset(ResetKind::ResetNode); break;
            case S::ResetCom: services->onReset(ResetKind::ResetCommunication); break;
            case S::ResetConf: services->onReset(ResetKind::ResetConfiguration); break;
            case S::Power: powerOn(); break;
            case S::Check: break;
            }
            // Reset and power steps leave code at 0, so this check only bites on the write, save
            // and load steps.
            EXPECT_EQ(code, 0u);
        }
        EXPECT_EQ(value(0x1006, 0), row.expected1006);
        EXPECT_EQ(value(0x2001, 3), row.expected2001);
        // A signature write triggers the action but leaves the stored capability value as it was.
        EXPECT_EQ(value(0x1010, 1), 1u) << "capability word untouched by the signature";
        EXPECT_EQ(value(0x1011, 1), 1u);
    }
}

TEST_F(StoreRestoreTest, SignatureWritesAreChecked)
{
    struct Case {
        uint16_t index;
        uint8_t sub;
        std::vector<uint8_t> data;
        uint32_t code;
    };
    // Sub-index 9 lies outside the 1 to 4 that addObjects creates. A 2-byte write is refused as
    // too short before the word is compared.
    const Case cases[] = {
        {0x1010, 1, le(kLoad, 4), 0x08000020},  // wrong word
        {0x1011, 1, le(kSave, 4), 0x08000020},
        {0x1010, 1, {0x73, 0x61}, 0x06070010},  // short
        {0x1010, 9, le(kSave, 4), 0x06090011},  // no such sub-index
        {0x1010, 1, le(kSave, 4), 0},
        {0x1011, 3, le(kLoad, 4), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(services->objects().write(c.index, c.sub, c.data.data(), c.data.size()), c.code)
            << std::hex << c.index << "/" << int(c.sub);
    }
}

TEST_F(StoreRestoreTest, CountersAndHistorySurviveNmtResetsButNotPower)
{
    // countKept also selects what 0x1C0B/2 must hold after the reset: its value before the reset,
    // or 0.
    const struct {
        ResetKind kind;
        bool power;
        const char* knob;
        uint64_t cumulative;
        uint64_t history;
        bool countKept;  // the threshold counter survives the reset
    } rows[] = {
        {ResetKind::ResetNode, false, nullptr, 2, 1, false},
        {ResetKind::SwReset, false, nullptr, 2, 1, false},
        {ResetKind::ResetCommunication, false, nullptr, 2, 1, false},
        {ResetKind::ResetNode, true, nullptr, 0, 0, false},
        {ResetKind::ResetNode, false, "err_reset_cumulative", 0, 1, false},
        {ResetKind::ResetNode, false, "err_no_count_reset", 2, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.knob ? row.knob : "sound");
        knobList.clear();
        if (row.knob != nullptr) {
            knobList.emplace_back(row.knob, "1");
        }
        // After powerOn the history and the loss counters start empty, so the two ASSERTs below
        // see only this row's frames.
        powerOn();
        // Two losses of SoC, the second one at the threshold.
        services->onCycleFrame(CycleFrame::Soc, 0xFD);
        services->onCycleFrame(CycleFrame::Preq, 0xFD);
        services->onCycleFrame(CycleFrame::Soa, 0xFD);
        services->onCycleFrame(CycleFrame::Preq, 0xFD);
        services->onCycleFrame(CycleFrame::Soa, 0xFD);
        services->onCycleFrame(CycleFrame::Preq, 0xFD);
        ASSERT_EQ(value(0x1C0B, 1), 2u);
        ASSERT_EQ(value(0x1003, 0), 1u);
        // Saving before the reset shows the counters and history are not carried through the
        // store: after a power cycle they still read 0.
        ASSERT_EQ(write(0x1010, 1, kSave), 0u);
        const uint64_t count = value(0x1C0B, 2);
        // The threshold counter is cleared once it reaches the threshold; with err_no_count_reset
        // it keeps a nonzero count.
        ASSERT_EQ(count != 0, row.countKept) << "cleared at the threshold unless the knob keeps it";
        if (row.power) {
            powerOn();
        } else {
            services->onReset(row.kind);
        }
        EXPECT_EQ(value(0x1C0B, 1), row.cumulative);
        EXPECT_EQ(value(0x1C0B, 2), row.countKept ? count : 0u);
        EXPECT_EQ(value(0x1003, 0), row.history);
    }
}

// Only the first line is well formed. The others have a one-digit sub-index, a non-hex index,
// seven digits, and a trailing field. So 0x1006 loads 1000, 0x2001/3 keeps its default, and
// storeProblem reports the damage.
TEST_F(StoreRestoreTest, DamagedStoreFileKeepsItsGoodLines)
{
    {
        std::ofstream out(path);
        out << "1006/00 E8030000\n1006/0 E8\nZZZZ/00 01\n2001/03 0002000\n2001/03 00020000 x\n\n";
    }
    powerOn();
    EXPECT_NE(services->storeProblem(), "");
    EXPECT_EQ(value(0x1006, 0), 1000u);
    EXPECT_EQ(value(0x2001, 3), 0x100u);
}

TEST_F(StoreRestoreTest, UnwritableStoreRefusesSaveAndLosesNothing)
{
    ASSERT_EQ(write(0x1006, 0, 1000), 0u);
    ASSERT_EQ(write(0x1010, 1, kSave), 0u);
    std::filesystem::remove(path);
    // With a directory at the store path, no file can be written there.
    std::filesystem::create_directory(path);  // a directory where the file should be
    ASSERT_EQ(write(0x1006, 0, 2000), 0u);
    EXPECT_EQ(write(0x1010, 1, kSave), 0x08000020u);
    services->onReset(ResetKind::ResetNode);
    // The file is gone by now, so 1000 after ResetNode shows the device kept the earlier stored
    // values without it.
    EXPECT_EQ(value(0x1006, 0), 1000u) << "the earlier store still holds";
    std::filesystem::remove_all(path);
}

// A disk that holds the write (here: a pipe nobody reads yet) does not hold
// the device: the "save" is answered within milliseconds, the file follows.
TEST_F(StoreRestoreTest, SlowDiskDoesNotHoldTheDevice)
{
    // The save goes through path + ".tmp". A FIFO at that name blocks the writer until a reader
    // opens it, so the answer arriving within a second shows the write does not run on the
    // caller's thread.
    const std::string temp = path + ".tmp";
    ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
    ASSERT_EQ(write(0x1006, 0, 1000), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write(0x1010, 1, kSave), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    std::string written;
    std::thread disk([&] {
        // Opening the read end unblocks the writer. If open fails, written stays empty and the
        // find check below prints that.
        const int fd = ::open(temp.c_str(), O_RDONLY);  // lets the writer go on
        if (fd < 0) {
            return;
        }
        char buffer[256];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            written.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
    });
    disk.join();
    // Destroying the services waits for the last store to finish before the file is checked.
    services.reset();  // the last store is written before the device goes
    // The line format is index/sub in hex followed by the little-endian bytes: 1000 is 0x3E8, so
    // E8 03 00 00.
    EXPECT_NE(written.find("1006/00 E8030000"), std::string::npos) << written;
    std::filesystem::remove(path);
}

TEST_F(StoreRestoreTest, HistoryCountClearsAndEmptyEntriesDoNotRead)
{
    std::vector<uint8_t> out;
    EXPECT_NE(services->objects().read(0x1003, 1, out), 0u) << "empty history";
    EXPECT_EQ(services->objects().read(0x1003, 3, out), 0x06090011u);
    // The threshold is set again before each loss. Only subs 1 and 2 exist in 0x1003, so the count
    // stops at 2.
    for (int i = 0; i < 3; ++i) {  // three losses at threshold 8: three entries, two kept
        ASSERT_EQ(write(0x1C0B, 3, 8), 0u);
        services->onCycleFrame(CycleFrame::Soc, 0xFD);
        services->onCycleFrame(CycleFrame::Preq, 0xFD);
        services->onCycleFrame(CycleFrame::Soa, 0xFD);
        services->onCycleFrame(CycleFrame::Preq, 0xFD);
    }
    EXPECT_EQ(value(0x1003, 0), 2u);
    ASSERT_EQ(services->objects().read(0x1003, 2, out), 0u);
    EXPECT_EQ(out.size(), 20u);
    const uint8_t one = 1, zero = 0;
    // Only 0 may be written to the entry count: 1 is refused with 0x06090030, and 0 clears the
    // history so sub 1 reads fail again.
    EXPECT_EQ(services->objects().write(0x1003, 0, &one, 1), 0x06090030u);
    EXPECT_EQ(services->objects().write(0x1003, 0, &zero, 1), 0u);
    EXPECT_EQ(value(0x1003, 0), 0u);
    EXPECT_NE(services->objects().read(0x1003, 1, out), 0u);
}

TEST_F(StoreRestoreTest, ObjectRuleKnobs)
{
    // Knobs set on a running device act on the next object access without a reset.
    ASSERT_EQ(services->setKnob("od_accept_readonly", "1"), "");
    const auto v = le(3, 4);
    EXPECT_EQ(services->objects().write(0x1C0B, 2, v.data(), v.size()), 0u);
    EXPECT_EQ(value(0x1C0B, 2), 3u);
    ASSERT_EQ(services->setKnob("od_deviate_index", "0x1006"), "");
    std::vector<uint8_t> out;
    ASSERT_EQ(services->objects().read(0x1006, 0, out), 0u);
    // With od_deviate_index the read through the services is off by one, 40000 becoming 40001;
    // clearKnobs restores the true value and the read-only refusal.
    EXPECT_EQ(fromLe(out), 40001u);
    services->clearKnobs();
    EXPECT_EQ(services->objects().write(0x1C0B, 2, v.data(), v.size()), 0x06010002u);
    ASSERT_EQ(services->objects().read(0x1006, 0, out), 0u);
    EXPECT_EQ(fromLe(out), 40000u);
}

TEST(ServiceKnobsTest, NamesAndValuesAreChecked)
{
    ServiceKnobs knobs;
    // err_threshold_offset takes signed values; the unsigned knobs below reject "-1".
    EXPECT_EQ(setServiceKnob(knobs, "err_threshold_offset", "-1"), "");
    EXPECT_EQ(knobs.errThresholdOffset, -1);
    EXPECT_EQ(setServiceKnob(knobs, "sdo_abort_code", "0x06090011"), "");
    EXPECT_EQ(knobs.sdoAbortCode, 0x06090011u);
    EXPECT_EQ(setServiceKnob(knobs, "sdo_nil_ack", "010"), "");
    EXPECT_EQ(knobs.sdoNilAck, 10u) << "decimal, not octal";
    EXPECT_NE(setServiceKnob(knobs, "no_such_knob", "1"), "");
    EXPECT_NE(setServiceKnob(knobs, "sdo_nil_ack", "x"), "");
    EXPECT_NE(setServiceKnob(knobs, "sdo_nil_ack", "-1"), "");
    // 0x100000000 needs 33 bits, one more than an unsigned 32-bit knob holds, so it is refused
    // rather than wrapped.
    EXPECT_NE(setServiceKnob(knobs, "sdo_nil_ack", "0x100000000"), "");
    EXPECT_NE(setServiceKnob(knobs, "sdo_nil_ack", ""), "");
    // The total count of knob names; it changes whenever a knob is added or removed.
    EXPECT_EQ(serviceKnobNames().size(), 41u);
}

}  // namespace
