// PDO user layer: checks of the PDO objects, configuration at
// ResetConfiguration, activation reports and the copies to and from the
// kernel's PDO memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pdoufakes.h"
#include "stack/common/nmtdefs.h"
#include "stack/common/sdodefs.h"
#include "stack/kernel/pdokcal.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"
#include "stack/user/pdou.h"

namespace
{

using Change = std::vector<std::uint32_t>;

// Abort code from the last PreWrite on a PDO object. Tests zero it before the write under test, so
// a remaining 0 means no abort was set.
std::uint32_t lastAbortCode;
// Each report is {activated, tx, node, mapping index, object count}, compared in posting order.
std::vector<Change> changes;

// The OD callback routes the PDO objects as the stack control does.
tPlkError routePdoObjects(tObdCbParam* pParam, std::uint32_t)
{
    // Only 0x14xx, 0x16xx, 0x18xx and 0x1Axx reach pdou_cbObdAccess. For example, 0xA4C0 & 0xFF00
    // = 0xA400 returns kErrorOk untouched.
    std::uint32_t group = pParam->index & 0xFF00;
    if (group != 0x1400 && group != 0x1600 && group != 0x1800 && group != 0x1A00)
        return kErrorOk;
    tPlkError ret = pdou_cbObdAccess(pParam);
    // Only the PreWrite event sets lastAbortCode, so other callback events for the same write
    // leave it as it is.
    if (pParam->obdEvent == kObdEvPreWrite)
        lastAbortCode = pParam->abortCode;
    return ret;
}

tPlkError recordChange(const tPlkApiEventPdoChange* p)
{
    changes.push_back({p->fActivated, p->fTx, p->nodeId, p->mappParamIndex, p->mappObjectCount});
    return kErrorOk;
}

// Mapping entry: object, bit offset and bit length in the PDO.
std::uint64_t mapEntry(std::uint16_t index, std::uint8_t sub, std::uint16_t bitOffset, std::uint16_t bitLen)
{
    // Index in bits 0-15, sub-index in bits 16-23, bit offset in bits 32-47 and bit length in bits
    // 48-63. mapEntry(0xA4C0, 1, 16, 8) = 0x000800100001A4C0.
    return std::uint64_t{index} | std::uint64_t{sub} << 16 | std::uint64_t{bitOffset} << 32 |
           std::uint64_t{bitLen} << 48;
}

tPlkError write8(std::uint32_t index, std::uint32_t sub, std::uint8_t v)
{
    return obdu_writeEntry(index, sub, &v, 1);
}

tPlkError write64(std::uint32_t index, std::uint32_t sub, std::uint64_t v)
{
    // Passes the eight bytes of v in host byte order.
    return obdu_writeEntry(index, sub, &v, 8);
}

tPlkError stateChange(tNmtState state)
{
    // Only the new state is set; the other fields stay zero.
    return pdou_cbNmtStateChange(tEventNmtStateChange{static_cast<std::uint16_t>(state), 0, 0, {}});
}

// Collects channel configurations in posting order, and checks along the way that every logged
// event went to EventSinkPdokCal.
std::vector<tPdoChannelConf> postedChannels()
{
    std::vector<tPdoChannelConf> confs;
    for (const pdoutest::PostedEvent& e : pdoutest::posted())
    {
        EXPECT_EQ(e.sink, EventSinkPdokCal);
        if (e.type == EventTypePdokConfig)
        {
            tPdoChannelConf conf;
            std::memcpy(&conf, e.arg.data(), sizeof(conf));
            confs.push_back(conf);
        }
    }
    return confs;
}

class Pdou : public ::testing::Test
{
protected:
    // Resetting the fakes first frees the previous PDO memory. The OD is then built with
    // routePdoObjects as its callback before pdou_init, and the change callback is registered
    // last.
    void SetUp() override
    {
        pdoutest::reset();
        changes.clear();
        lastAbortCode = 0;
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, routePdoObjects), kErrorOk);
        ASSERT_EQ(pdou_init(), kErrorOk);
        pdou_registerEventPdoChangeCb(recordChange);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order.
        pdou_exit();
        obdu_exit();
        pdoutest::reset();
    }

    tObdInitParam initParam{};
};

// Single writes, before and while the PDOs run, with their codes and the
// abort code an SDO client would get.
TEST_F(Pdou, ObjectChecks)
{
    struct Row
    {
        const char* what;
        bool fRunning;            // after ResetConfiguration
        std::uint32_t index;
        std::uint32_t sub;
        std::uint64_t value;      // 1 byte for sub-index 0 and communication objects
        tPlkError ret;
        std::uint32_t abortCode;
    };
    // The rows show that 0xA4C0/1 maps only with offset and length in whole bytes and with length
    // 8. An all-zero entry is accepted.
    const Row rows[] = {
        {"count 255", false, 0x1600, 0, 255, kErrorObdValueTooHigh, SDO_AC_VALUE_RANGE_EXCEEDED},
        {"bit offset 4", false, 0x1600, 1, mapEntry(0xA4C0, 1, 4, 8), kErrorPdoGranularityMismatch, SDO_AC_GENERAL_ERROR},
        {"whole byte", false, 0x1600, 1, mapEntry(0xA4C0, 1, 0, 8), kErrorOk, 0},
        {"bit length 4", false, 0x1600, 1, mapEntry(0xA4C0, 1, 0, 4), kErrorPdoGranularityMismatch, SDO_AC_GENERAL_ERROR},
        {"length differs from the type", false, 0x1600, 1, mapEntry(0xA4C0, 1, 0, 16), kErrorPdoVarNotFound, SDO_AC_GENERAL_ERROR},
        {"missing object", false, 0x1600, 1, mapEntry(0x7000, 1, 0, 8), kErrorPdoVarNotFound, SDO_AC_OBJECT_NOT_EXIST},
        {"not mappable", false, 0x1A00, 1, mapEntry(0x1006, 0, 0, 32), kErrorPdoVarNotMappable, SDO_AC_OBJECT_NOT_MAPPABLE},
        {"read-only object into a receive PDO", false, 0x1600, 1, mapEntry(0xA040, 1, 0, 8), kErrorPdoVarNotMappable, SDO_AC_OBJECT_NOT_MAPPABLE},
        {"read-only object into a transmit PDO", false, 0x1A00, 1, mapEntry(0xA040, 1, 0, 8), kErrorOk, 0},
        {"empty entry", false, 0x1600, 1, 0, kErrorOk, 0},
        {"mapping of a running PDO", true, 0x1600, 2, mapEntry(0xA4C0, 2, 8, 8), kErrorPdoConfWhileEnabled, SDO_AC_GEN_PARAM_INCOMPATIBILITY},
        {"count of a running PDO", true, 0x1600, 0, 2, kErrorPdoConfWhileEnabled, SDO_AC_GEN_PARAM_INCOMPATIBILITY},
        {"node of a running PDO", true, 0x1400, 1, 2, kErrorPdoConfWhileEnabled, SDO_AC_GEN_PARAM_INCOMPATIBILITY},
        {"node of an idle PDO while running", true, 0x1401, 1, 2, kErrorOk, 0},
        {"mapping of an idle PDO while running", true, 0x1601, 1, mapEntry(0xA4C0, 3, 0, 8), kErrorOk, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row rebuilds the OD itself. The first TearDown undoes the fixture's own SetUp, and
        // the fixture's TearDown ends the test.
        TearDown();
        SetUp();
        if (row.fRunning)
        {
            // Receive PDO 0 from node 1 with one object, running.
            ASSERT_EQ(write8(0x1400, 1, 1), kErrorOk);
            // The entry is written before the count that covers it.
            ASSERT_EQ(write64(0x1600, 1, mapEntry(0xA4C0, 1, 0, 8)), kErrorOk);
            ASSERT_EQ(write8(0x1600, 0, 1), kErrorOk);
            ASSERT_EQ(stateChange(kNmtGsResetConfiguration), kErrorOk);
        }
        // Sub-index 0 and communication parameters (0x14xx, 0x18xx) take one byte, and mapping
        // entries take eight. So 0x1401/1 is one byte and 0x1601/1 is eight.
        bool fByte = row.sub == 0 || (row.index & 0xFF00) == 0x1400 || (row.index & 0xFF00) == 0x1800;
        // Zeroed so that a write which never reaches PreWrite leaves 0.
        lastAbortCode = 0;
        tPlkError ret = fByte ? write8(row.index, row.sub, static_cast<std::uint8_t>(row.value))
                              : write64(row.index, row.sub, row.value);
        EXPECT_EQ(ret, row.ret);
        EXPECT_EQ(lastAbortCode, row.abortCode);
    }
}

// Payload limits of the node: 0x1F8D/n for receive PDOs, 0x1F8B/n for
// transmit PDOs (36 bytes by default), node numbers up to sub-index 0.
TEST_F(Pdou, PayloadLimits)
{
    struct Row
    {
        const char* what;
        std::uint32_t commIndex;
        std::uint8_t nodeId;
        std::uint16_t byteOffset;
        tPlkError ret;
        std::uint32_t abortCode;
    };
    const Row rows[] = {
        {"receive, last byte of the limit", 0x1400, 1, 35, kErrorOk, 0},
        {"receive, one byte beyond", 0x1400, 1, 36, kErrorPdoLengthExceeded, SDO_AC_PDO_LENGTH_EXCEEDED},
        {"transmit, one byte beyond", 0x1800, 1, 36, kErrorPdoLengthExceeded, SDO_AC_PDO_LENGTH_EXCEEDED},
        {"receive, node beyond the list", 0x1400, 3, 0, kErrorPdoLengthExceeded, SDO_AC_GEN_PARAM_INCOMPATIBILITY},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        // Sub-index 0 is set to 2 in both limit objects, so node 3 lies beyond both lists.
        ASSERT_EQ(write8(0x1F8D, 0, 2), kErrorOk);
        ASSERT_EQ(write8(0x1F8B, 0, 2), kErrorOk);
        // Entered before the mapping is written, so the limit is checked when the count write
        // below activates the PDO.
        ASSERT_EQ(stateChange(kNmtGsResetConfiguration), kErrorOk);
        std::uint32_t mappIndex = row.commIndex + 0x200;
        ASSERT_EQ(write8(row.commIndex, 1, row.nodeId), kErrorOk);
        // Offset 35 gives bit 280: an 8-bit object in byte 35, the last byte of a 36-byte limit.
        // Offset 36 begins just beyond it.
        ASSERT_EQ(write64(mappIndex, 1, mapEntry(0xA4C0, 1, row.byteOffset * 8, 8)), kErrorOk);
        lastAbortCode = 0;
        EXPECT_EQ(write8(mappIndex, 0, 1), row.ret);
        EXPECT_EQ(lastAbortCode, row.abortCode);
    }
}

TEST_F(Pdou, ConfigurationAtResetConfiguration)
{
    // Receive PDO 1 (0x1401) from node 1: two objects at bytes 2 and 4;
    // transmit PDO 0 to node 1: one object at byte 0, mapping version 3.
    ASSERT_EQ(write8(0x1401, 1, 1), kErrorOk);
    ASSERT_EQ(write64(0x1601, 1, mapEntry(0xA4C0, 1, 16, 8)), kErrorOk);
    ASSERT_EQ(write64(0x1601, 2, mapEntry(0xA4C0, 2, 32, 8)), kErrorOk);
    ASSERT_EQ(write8(0x1601, 0, 2), kErrorOk);
    ASSERT_EQ(write8(0x1800, 1, 1), kErrorOk);
    ASSERT_EQ(write8(0x1800, 2, 3), kErrorOk);
    ASSERT_EQ(write64(0x1A00, 1, mapEntry(0xA4C0, 3, 0, 8)), kErrorOk);
    ASSERT_EQ(write8(0x1A00, 0, 1), kErrorOk);
    EXPECT_TRUE(pdoutest::posted().empty()) << "nothing goes to the kernel before ResetConfiguration";
    EXPECT_TRUE(changes.empty());

    ASSERT_EQ(stateChange(kNmtGsResetConfiguration), kErrorOk);
    const auto& events = pdoutest::posted();
    // One allocation, 40 receive and 40 transmit channel configurations, and one buffer setup.
    ASSERT_EQ(events.size(), 1u + 40 + 40 + 1);
    EXPECT_EQ(events.front().type, EventTypePdokAlloc);
    // 40 receive and 40 transmit channels, each as a four-byte little-endian count.
    EXPECT_EQ(events.front().arg, (std::vector<std::uint8_t>{40, 0, 0, 0, 40, 0, 0, 0}));
    EXPECT_EQ(events.back().type, EventTypePdokSetupPdoBuf);
    // 5 bytes for receive (object at byte 4 plus one byte) and 1 for transmit (object at byte 0).
    EXPECT_EQ(events.back().arg, (std::vector<std::uint8_t>{5, 0, 0, 0, 1, 0, 0, 0}));

    std::vector<tPdoChannelConf> confs = postedChannels();
    ASSERT_EQ(confs.size(), 80u);
    // Receive configurations come first, so confs[1] is receive channel 1 and confs[40] is
    // transmit channel 0. The offset is 2 (bit 16), and the end is byte 4 + 1 = 5.
    const tPdoChannelConf& rx1 = confs[1];
    EXPECT_EQ(rx1.channelId, 1);
    EXPECT_EQ(rx1.fTx, 0);
    EXPECT_EQ(rx1.pdoChannel.nodeId, 1u);
    EXPECT_EQ(rx1.pdoChannel.offset, 2);
    EXPECT_EQ(rx1.pdoChannel.nextChannelOffset, 5);
    EXPECT_EQ(rx1.pdoChannel.mappObjectCount, 2u);
    const tPdoChannelConf& tx0 = confs[40];
    EXPECT_EQ(tx0.fTx, 1);
    EXPECT_EQ(tx0.pdoChannel.nodeId, 1u);
    EXPECT_EQ(tx0.pdoChannel.mappingVersion, 3u);
    EXPECT_EQ(tx0.pdoChannel.nextChannelOffset, 1);
    // Receive channel 0 was never configured, so it is posted as free.
    EXPECT_EQ(confs[0].pdoChannel.nodeId, kPdoChannelFree);
    // Only the two configured PDOs are reported, receive first.
    EXPECT_EQ(changes, (std::vector<Change>{{1, 0, 1, 0x1601, 2}, {1, 1, 1, 0x1A00, 1}}));

    // Leaving for ResetCommunication stops the PDOs: the mapping may change
    // again, and nothing is posted or reported.
    pdoutest::posted().clear();
    changes.clear();
    EXPECT_EQ(stateChange(kNmtGsResetCommunication), kErrorOk);
    // Succeeds because the PDOs no longer run; the same write on a running PDO is refused in
    // ObjectChecks.
    EXPECT_EQ(write64(0x1601, 1, mapEntry(0xA4C0, 4, 16, 8)), kErrorOk);
    EXPECT_TRUE(pdoutest::posted().empty());
    EXPECT_TRUE(changes.empty());
}

// Writing a mapping's count while the PDOs run activates and deactivates it
// at once.
TEST_F(Pdou, ActivationReports)
{
    // The count is left at 0 before ResetConfiguration, so no PDO starts and nothing is reported
    // there.
    ASSERT_EQ(write8(0x1800, 1, 1), kErrorOk);
    ASSERT_EQ(write64(0x1A00, 1, mapEntry(0xA4C0, 1, 0, 8)), kErrorOk);
    ASSERT_EQ(stateChange(kNmtGsResetConfiguration), kErrorOk);
    EXPECT_TRUE(changes.empty());
    pdoutest::posted().clear();

    // Each count write posts one channel configuration and one report: 1 activates, 0 deactivates.
    ASSERT_EQ(write8(0x1A00, 0, 1), kErrorOk);
    ASSERT_EQ(write8(0x1A00, 0, 0), kErrorOk);
    EXPECT_EQ(changes, (std::vector<Change>{{1, 1, 1, 0x1A00, 1}, {0, 1, 1, 0x1A00, 1}}));
    std::vector<tPdoChannelConf> confs = postedChannels();
    ASSERT_EQ(confs.size(), 2u);
    EXPECT_EQ(confs[0].pdoChannel.nodeId, 1u);
    // An 8-bit object at byte 0 ends at 1. The deactivated channel is posted as free with end 0.
    EXPECT_EQ(confs[0].pdoChannel.nextChannelOffset, 1);
    EXPECT_EQ(confs[1].pdoChannel.nodeId, kPdoChannelFree);
    EXPECT_EQ(confs[1].pdoChannel.nextChannelOffset, 0);
}

TEST_F(Pdou, FailedConfigurationStopsTheReset)
{
    // An entry beyond the node's limit can be stored while no PDO runs; the
    // configuration then refuses it.
    ASSERT_EQ(write8(0x1400, 1, 1), kErrorOk);
    // Byte 40 is beyond the 36-byte default limit, yet it is accepted because no PDO runs.
    ASSERT_EQ(write64(0x1600, 1, mapEntry(0xA4C0, 1, 40 * 8, 8)), kErrorOk);
    ASSERT_EQ(write8(0x1600, 0, 1), kErrorOk);
    // ResetConfiguration returns the channel's length error.
    EXPECT_EQ(stateChange(kNmtGsResetConfiguration), kErrorPdoLengthExceeded);
    // Not running: the mapping may be changed.
    EXPECT_EQ(write64(0x1600, 1, mapEntry(0xA4C0, 1, 0, 8)), kErrorOk);
    EXPECT_EQ(stateChange(kNmtGsResetConfiguration), kErrorOk);
}

TEST_F(Pdou, KernelThatNeverBuildsItsBuffersEndsTheWait)
{
    pdoutest::kernelBuildsPdoMem = false;
    // Without buffer setup, ResetConfiguration returns kErrorNoResource rather than kErrorOk.
    EXPECT_EQ(stateChange(kNmtGsResetConfiguration), kErrorNoResource);
}

TEST_F(Pdou, CopiesBetweenOdAndPdoMemory)
{
    ASSERT_EQ(write8(0x1400, 1, 1), kErrorOk);
    ASSERT_EQ(write64(0x1600, 1, mapEntry(0xA4C0, 1, 8, 8)), kErrorOk);
    ASSERT_EQ(write64(0x1600, 2, mapEntry(0xA4C0, 2, 16, 8)), kErrorOk);
    ASSERT_EQ(write8(0x1600, 0, 2), kErrorOk);
    ASSERT_EQ(write8(0x1800, 1, 1), kErrorOk);
    ASSERT_EQ(write64(0x1A00, 1, mapEntry(0xA4C0, 3, 0, 8)), kErrorOk);
    ASSERT_EQ(write8(0x1A00, 0, 1), kErrorOk);
    // The value mapped to transmit byte 0.
    ASSERT_EQ(write8(0xA4C0, 3, 0x5A), kErrorOk);

    // Nothing moves before the PDOs run.
    EXPECT_EQ(pdou_copyTxPdoFromPi(), kErrorOk);
    EXPECT_EQ(pdou_copyRxPdoToPi(), kErrorOk);

    ASSERT_EQ(stateChange(kNmtGsResetConfiguration), kErrorOk);
    EXPECT_EQ(pdou_copyTxPdoFromPi(), kErrorOk);
    std::uint8_t tx = 0;
    // Transmit channel 0 starts at byte 0 of the transmit memory.
    ASSERT_EQ(pdokcal_readTxPdo(0, &tx, 1), kErrorOk);
    EXPECT_EQ(tx, 0x5A);

    // The kernel received bytes 1 and 2 of node 1's PRes (channel of bytes 1..2).
    const std::uint8_t rx[] = {0x11, 0x22};
    // Receive channel 0 covers bytes 1..2 (bit offsets 8 and 16), so its first buffer byte goes to
    // 0xA4C0/1.
    ASSERT_EQ(pdokcal_writeRxPdo(0, rx, 2), kErrorOk);
    EXPECT_EQ(pdou_copyRxPdoToPi(), kErrorOk);
    std::uint8_t v1 = 0, v2 = 0;
    // The same one-byte size is reused for both reads.
    tObdSize size = 1;
    ASSERT_EQ(obdu_readEntry(0xA4C0, 1, &v1, &size), kErrorOk);
    ASSERT_EQ(obdu_readEntry(0xA4C0, 2, &v2, &size), kErrorOk);
    EXPECT_EQ(v1, 0x11);
    EXPECT_EQ(v2, 0x22);
}

} // namespace
