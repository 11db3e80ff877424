// Configuration manager against a recording SDO client: the order of the
// writes to the node, the node commands at the end, and what happens when
// the manager gives a transfer up itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/user/api.h"

#include "cfmfakes.h"
#include "stack/common/sdodefs.h"
#include "stack/user/cfmu.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Filled by the callbacks handed to cfmu_init. Those callbacks take no context pointer, so the
// records live at file scope; SetUp clears both.
std::vector<std::uint32_t> results;             // node commands
std::vector<tCfmEventCnProgress> progress;

tPlkError recordProgress(const tCfmEventCnProgress* p)
{
    progress.push_back(*p);
    return kErrorOk;
}

// Every case here configures node 1, so any other node id counts as a failure.
tPlkError recordResult(unsigned int nodeId, tNmtNodeCommand command)
{
    EXPECT_EQ(nodeId, 1u);
    results.push_back(command);
    return kErrorOk;
}

// Only accesses to 0x1F22 reach the manager. This is how setNodeCdc, a rewrite during a transfer
// and the per-node storage checks get to cfmu; every other object is accepted unchecked.
tPlkError routeConfigObjects(tObdCbParam* pParam, std::uint32_t)
{
    return pParam->index == 0x1F22 ? cfmu_cbObdAccess(pParam) : kErrorOk;
}

Bytes u32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Header plus data, with the size taken from the data: entry(0x6000, 1, {0x11}) is 00 60 01 01 00
// 00 00 11, which is 8 bytes.
Bytes entry(std::uint16_t index, std::uint8_t sub, const Bytes& data)
{
    return cat({{std::uint8_t(index), std::uint8_t(index >> 8), sub}, u32(std::uint32_t(data.size())), data});
}

// The node's configuration used by most cases: two entries.
const Bytes kNodeCdc = cat({u32(2), entry(0x6000, 1, {0x11}), entry(0x2000, 0, {0x33, 0x22})});

// Each expected call line uses the SDO fake's format. Entry data appears as the bytes written, in
// order, so kEntry2 is 0x33 followed by 0x22.
const std::string kDefine = "define 1 type 2";
const std::string kLoad = "write 1011/1 6c6f6164";
const std::string kSave = "write 1010/1 73617665";
const std::string kEntry1 = "write 6000/1 11";
const std::string kEntry2 = "write 2000/0 3322";
const std::string kCycle = "write 1006/0 10270000";   // 10000 us
const std::string kUndefine = "undefine";
// kOwnAbort ends a transfer that a new node event or a busy handle cancels. kStopAbort ends one
// cancelled by a rewrite of 0x1F22/1 or by cfmu_exit.
const std::string kOwnAbort = "abort 08000021";
const std::string kStopAbort = "abort 08000022";

// Completion states handed to completePending: a finished transfer, or one the node refused with
// an abort code.
constexpr std::uint32_t kDone = kSdoComTransferFinished;
constexpr std::uint32_t kRefused = kSdoComTransferRxAborted;

class Cfmu : public ::testing::Test
{
protected:
    // The dictionary callback must be in place before cfmu_init and before any 0x1F22 write. The
    // cycle length of 10000 written last is the value kCycle expects on the node, and the ident
    // stamp starts out present with date and time 0.
    void SetUp() override
    {
        results.clear();
        progress.clear();
        cfmtest::resetSdo();
        cfmtest::setIdentStamp(true, 0, 0);
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, routeConfigObjects), kErrorOk);
        ASSERT_EQ(cfmu_init(recordProgress, recordResult), kErrorOk);
        std::uint32_t cycleLen = 10000;
        ASSERT_EQ(obdu_writeEntry(0x1006, 0, &cycleLen, 4), kErrorOk);
    }
    void TearDown() override
    {
        // The manager is shut down while obdu is still up, because its exit makes SDO calls and
        // releases each node's 0x1F22 storage, as the tests below show.
        cfmu_exit();
        obdu_exit();
    }

    void setNodeCdc(const Bytes& cdc)
    {
        ASSERT_EQ(obdu_writeEntry(0x1F22, 1, cdc.data(), static_cast<tObdSize>(cdc.size())), kErrorOk);
    }
    // Sets the stamp that the manager compares with the date and time in node 1's IdentResponse.
    void setExpectedStamp(std::uint32_t date, std::uint32_t time)
    {
        ASSERT_EQ(obdu_writeEntry(0x1F26, 1, &date, 4), kErrorOk);
        ASSERT_EQ(obdu_writeEntry(0x1F27, 1, &time, 4), kErrorOk);
    }
    // Every event goes to node 1, in PreOperational1.
    static tPlkError nodeEvent(tNmtNodeEvent event)
    {
        return cfmu_processNodeEvent(1, event, kNmtCsPreOperational1);
    }

    tObdInitParam initParam{};
};

// One step of a case: a node event, or the completion of the pending transfer.
struct Step
{
    bool fEvent;
    std::uint32_t value;         // node event, or completion state
    std::uint32_t abortCode;
};
// A row lists one done() or refused() for each transfer it expects; each of them finishes the
// single transfer then pending.
Step event(tNmtNodeEvent e) { return {true, e, 0}; }
Step done() { return {false, kDone, 0}; }
Step refused(std::uint32_t abortCode) { return {false, kRefused, abortCode}; }

TEST_F(Cfmu, Downloads)
{
    struct Row
    {
        const char* what;
        std::uint32_t expDate, expTime;      // 0x1F26/1, 0x1F27/1
        std::uint32_t nodeDate, nodeTime;    // in the IdentResponse
        Bytes cdc;
        std::vector<Step> steps;
        Lines calls;
        std::vector<std::uint32_t> results;
    };
    // First row: CheckConf, with expected stamps 1/2 against the node's 0/0, starts a restore, and
    // its done() ends it with ConfRestored. UpdateConf then writes two entries, the store and the
    // cycle length, which takes four done() calls, and ends with ConfReset. When the expected
    // stamps are 0, no store follows. When the restore is refused with object-not-exist, the
    // download starts on the same connection.
    const Row rows[] = {
        {"stamps differ: restore, then after the node's reset the download, store, cycle length",
         1, 2, 0, 0, kNodeCdc,
         {event(kNmtNodeEventCheckConf), done(), event(kNmtNodeEventUpdateConf), done(), done(), done(), done()},
         {kDefine, kLoad, kUndefine, kDefine, kEntry1, kEntry2, kSave, kCycle, kUndefine},
         {kNmtNodeCommandConfRestored, kNmtNodeCommandConfReset}},
        {"no stamps and no restore on the node: download at once, no store",
         0, 0, 5, 6, kNodeCdc,
         {event(kNmtNodeEventCheckConf), refused(SDO_AC_OBJECT_NOT_EXIST), done(), done(), done()},
         {kDefine, kLoad, kEntry1, kEntry2, kCycle, kUndefine},
         {kNmtNodeCommandConfReset}},
        {"stamps equal: only the cycle length",
         1, 2, 1, 2, kNodeCdc,
         {event(kNmtNodeEventCheckConf), done()},
         {kDefine, kCycle, kUndefine},
         {kNmtNodeCommandConfReset}},
        {"the node refuses an entry",
         0, 0, 0, 0, kNodeCdc,
         {event(kNmtNodeEventUpdateConf), done(), refused(SDO_AC_WRITE_TO_READ_ONLY_OBJ)},
         {kDefine, kEntry1, kEntry2, kUndefine},
         {kNmtNodeCommandConfErr}},
        {"a refused store still writes the cycle length",
         1, 2, 0, 0, kNodeCdc,
         {event(kNmtNodeEventCheckConf), refused(SDO_AC_OBJECT_NOT_EXIST), done(), done(),
          refused(SDO_AC_UNSUPPORTED_ACCESS), done()},
         {kDefine, kLoad, kEntry1, kEntry2, kSave, kCycle, kUndefine},
         {kNmtNodeCommandConfReset}},
        {"a refused cycle length is an error",
         1, 2, 1, 2, kNodeCdc,
         {event(kNmtNodeEventCheckConf), refused(SDO_AC_WRITE_TO_READ_ONLY_OBJ)},
         {kDefine, kCycle, kUndefine},
         {kNmtNodeCommandConfErr}},
        {"no entries: only the cycle length",
         0, 0, 0, 0, u32(0),
         {event(kNmtNodeEventCheckConf), done()},
         {kDefine, kCycle, kUndefine},
         {kNmtNodeCommandConfReset}},
        {"an entry larger than the rest ends the download",
         0, 0, 0, 0, cat({u32(2), entry(0x6000, 1, {0x11}), Bytes{0x00, 0x20, 0, 9, 0, 0, 0, 1}}),
         {event(kNmtNodeEventUpdateConf), done()},
         {kDefine, kEntry1, kUndefine},
         {kNmtNodeCommandConfErr}},
        {"a new check while downloading starts over",
         0, 0, 0, 0, kNodeCdc,
         {event(kNmtNodeEventUpdateConf), event(kNmtNodeEventCheckConf), refused(SDO_AC_OBJECT_NOT_EXIST), done(), done(), done()},
         {kDefine, kEntry1, kOwnAbort, kUndefine, kDefine, kLoad, kEntry1, kEntry2, kCycle, kUndefine},
         {kNmtNodeCommandConfReset}},
        {"a node found again cancels the download without a result",
         0, 0, 0, 0, kNodeCdc,
         {event(kNmtNodeEventUpdateConf), event(kNmtNodeEventFound)},
         {kDefine, kEntry1, kOwnAbort, kUndefine},
         {}},
    };
    // Each row runs on a fresh fixture. Whatever path a row takes, it must end with nothing
    // pending in the fake and no SDO transfer running for node 1.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        setExpectedStamp(row.expDate, row.expTime);
        cfmtest::setIdentStamp(true, row.nodeDate, row.nodeTime);
        setNodeCdc(row.cdc);
        for (const Step& step : row.steps)
        {
            if (step.fEvent)
                nodeEvent(static_cast<tNmtNodeEvent>(step.value));
            else
                EXPECT_EQ(cfmtest::completePending(step.value, step.abortCode), kErrorOk);
        }
        EXPECT_EQ(cfmtest::sdo().calls, row.calls);
        EXPECT_EQ(results, row.results);
        EXPECT_FALSE(cfmtest::sdo().fPending);
        EXPECT_FALSE(cfmu_isSdoRunning(1));
    }
}

TEST_F(Cfmu, ProgressCarriesAbortCodesAndErrors)
{
    setNodeCdc(kNodeCdc);
    // kErrorReject is what the event returns here while a transfer is left pending, as in the
    // other cases that start one.
    ASSERT_EQ(nodeEvent(kNmtNodeEventUpdateConf), kErrorReject);
    EXPECT_TRUE(cfmu_isSdoRunning(1));
    ASSERT_EQ(cfmtest::completePending(kDone), kErrorOk);
    ASSERT_EQ(cfmtest::completePending(kRefused, SDO_AC_WRITE_TO_READ_ONLY_OBJ), kErrorOk);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].objectIndex, 0x6000u);
    EXPECT_EQ(progress[0].sdoAbortCode, 0u);
    // The first record comes when the first entry completes: 4 count bytes, 7 header bytes and 1
    // data byte, so 12 in all.
    EXPECT_EQ(progress[0].bytesDownloaded, 4u + 7 + 1);
    EXPECT_EQ(progress[1].objectIndex, 0x2000u);
    EXPECT_EQ(progress[1].sdoAbortCode, SDO_AC_WRITE_TO_READ_ONLY_OBJ);
    // kNodeCdc is 4 + 8 + 9 = 21 bytes, and the total reported for the download is 25.
    EXPECT_EQ(progress[1].totalNumberOfBytes, kNodeCdc.size() + 4);

    // Configurations the manager cannot use.
    struct Row
    {
        const char* what;
        Bytes cdc;
        tPlkError ret;
        tPlkError progressError;   // 0: no progress record
    };
    // A CDC cut short is reported while the call still returns Ok. An empty one returns
    // kErrorReject, since the cycle length is still written (see Downloads).
    const Row rows[] = {
        {"shorter than the count", {1, 0}, kErrorOk, kErrorCfmInvalidDcf},
        {"no entries", u32(0), kErrorReject, kErrorCfmNoConfigData},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        progress.clear();
        setNodeCdc(row.cdc);
        EXPECT_EQ(nodeEvent(kNmtNodeEventCheckConf), row.ret);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front().error, row.progressError);
        // The fixture is not rebuilt between rows, so a Found event cancels whatever the row
        // started and the next row begins idle.
        cfmu_processNodeEvent(1, kNmtNodeEventFound, kNmtCsNotActive);
    }
}

TEST_F(Cfmu, NodesItCannotConfigure)
{
    // Each of these is turned away before any transfer starts: no configuration, no IdentResponse,
    // node ids 0 and 255, and ReadyToStart. None of them may reach the SDO client.
    EXPECT_EQ(nodeEvent(kNmtNodeEventCheckConf), kErrorCfmNoConfigData) << "0x1F22/1 never written";
    setNodeCdc(kNodeCdc);
    cfmtest::setIdentStamp(false, 0, 0);
    EXPECT_EQ(nodeEvent(kNmtNodeEventCheckConf), kErrorInvalidNodeId) << "no IdentResponse";
    EXPECT_EQ(cfmu_processNodeEvent(255, kNmtNodeEventCheckConf, kNmtCsPreOperational1), kErrorInvalidNodeId);
    EXPECT_EQ(cfmu_processNodeEvent(0, kNmtNodeEventFound, kNmtCsPreOperational1), kErrorInvalidNodeId);
    EXPECT_EQ(nodeEvent(kNmtNodeEventReadyToStart), kErrorOk);
    EXPECT_TRUE(cfmtest::sdo().calls.empty());
    EXPECT_FALSE(cfmu_isSdoRunning(0));
    EXPECT_FALSE(cfmu_isSdoRunning(255));
}

// Busy answers of the SDO layer: a transfer still running on the connection
// is aborted and the write tried once more; a busy lower layer gets a new
// connection.
TEST_F(Cfmu, RetriesOnceOnBusyConnections)
{
    setNodeCdc(kNodeCdc);
    // The first transfer start is answered with handle busy. The manager aborts with its own code
    // and starts entry 1 again, which then gets 0.
    cfmtest::sdo().initAnswers = {kErrorSdoComHandleBusy};
    ASSERT_EQ(nodeEvent(kNmtNodeEventUpdateConf), kErrorReject);
    // Entry 2 then meets a busy lower layer. The connection is undefined, a new one is defined,
    // and entry 2 is started on it, still pending at the end.
    cfmtest::sdo().initAnswers = {kErrorSdoSeqConnectionBusy};
    ASSERT_EQ(cfmtest::completePending(kDone), kErrorOk);
    EXPECT_EQ(cfmtest::sdo().calls,
              (Lines{kDefine, kEntry1, kOwnAbort, kEntry1, kEntry2, kUndefine, kDefine, kEntry2}));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(cfmu_isSdoRunning(1));
}

// The manager's own aborts complete inside the abort call: they must neither
// go on with the download nor report an error, and never touch the
// configuration memory a rewrite frees.
TEST_F(Cfmu, OwnAbortsEndQuietly)
{
    struct Row
    {
        const char* what;
        tNmtNodeEvent start;
        bool fExit;                 // stack shut down, else 0x1F22/1 rewritten
    };
    const Row rows[] = {
        {"rewrite while restoring", kNmtNodeEventCheckConf, false},
        {"rewrite while downloading", kNmtNodeEventUpdateConf, false},
        {"shut-down while restoring", kNmtNodeEventCheckConf, true},
        {"shut-down while downloading", kNmtNodeEventUpdateConf, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        setNodeCdc(kNodeCdc);
        // The case is stopped while its first transfer (the restore or entry 1) is pending. The
        // calls made so far are cleared, so only the calls of the stop remain.
        ASSERT_EQ(nodeEvent(row.start), kErrorReject);
        cfmtest::sdo().calls.clear();
        if (row.fExit)
            cfmu_exit();
        else
            setNodeCdc(cat({u32(1), entry(0x6000, 1, {0x44})}));
        EXPECT_EQ(cfmtest::sdo().calls, (Lines{kStopAbort, kUndefine}));
        EXPECT_TRUE(results.empty());
        EXPECT_FALSE(cfmu_isSdoRunning(1));
    }

    // After a rewrite the new configuration is the one downloaded.
    TearDown();
    // Same start, then a rewrite. The old download is gone, and a new UpdateConf sends the one
    // entry of the rewritten configuration and the cycle length: two completions, then ConfReset.
    SetUp();
    setNodeCdc(kNodeCdc);
    ASSERT_EQ(nodeEvent(kNmtNodeEventUpdateConf), kErrorReject);
    setNodeCdc(cat({u32(1), entry(0x6000, 1, {0x44})}));
    cfmtest::sdo().calls.clear();
    ASSERT_EQ(nodeEvent(kNmtNodeEventUpdateConf), kErrorReject);
    ASSERT_EQ(cfmtest::completePending(kDone), kErrorOk);
    ASSERT_EQ(cfmtest::completePending(kDone), kErrorOk);
    EXPECT_EQ(cfmtest::sdo().calls, (Lines{kDefine, "write 6000/1 44", kCycle, kUndefine}));
    EXPECT_EQ(results, (std::vector<std::uint32_t>{kNmtNodeCommandConfReset}));
}

TEST_F(Cfmu, ConfigurationStorage)
{
    // Each node's 0x1F22 gets storage of its own size; reading it back gives
    // what was written.
    setNodeCdc(kNodeCdc);
    Bytes other = cat({u32(1), entry(0x6000, 1, {0x55})});
    ASSERT_EQ(obdu_writeEntry(0x1F22, 2, other.data(), static_cast<tObdSize>(other.size())), kErrorOk);
    // This is 21 bytes, the size that was written, not a fixed maximum.
    EXPECT_EQ(obdu_getDataSize(0x1F22, 1), kNodeCdc.size());
    // The read buffer is larger than the entry, and readEntry sets size to the number of bytes it
    // copied.
    Bytes back(64);
    tObdSize size = static_cast<tObdSize>(back.size());
    ASSERT_EQ(obdu_readEntry(0x1F22, 2, back.data(), &size), kErrorOk);
    back.resize(size);
    EXPECT_EQ(back, other);
    // Node 3's entry was never written, so it has no storage.
    EXPECT_EQ(obdu_getDataSize(0x1F22, 3), 0u);

    // After exit no node keeps storage.
    cfmu_exit();
    EXPECT_EQ(obdu_getDataSize(0x1F22, 1), 0u);
    // Initializes the manager again so that TearDown's cfmu_exit has one to shut down.
    EXPECT_EQ(cfmu_init(recordProgress, recordResult), kErrorOk);
}

} // namespace
