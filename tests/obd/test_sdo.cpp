// SDO server accesses through the abstraction layer: segments, rights, and
// the hand-over of accesses to objects the OD lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "obdtesttable.h"
#include "stack/user/obdal.h"
#include "stack/user/obdcreate.h"

namespace
{

using obdtest::recorder;

tPlkError noFinish(tSdoObdConHdl*)
{
    return kErrorOk;
}

tSdoObdConHdl writeHdl(std::uint32_t index, std::uint32_t sub, const void* data, tObdSize total,
                       tObdSize segment, tObdSize offset)
{
    tSdoObdConHdl h{};
    h.index = index;
    h.subIndex = sub;
    h.pSrcData = data;
    h.totalPendSize = total;
    h.accessSize = segment;
    h.dataOffset = offset;
    return h;
}

tSdoObdConHdl readHdl(std::uint32_t index, std::uint32_t sub, void* buf, tObdSize room,
                      tObdSize offset = 0, tObdSize pending = 0)
{
    tSdoObdConHdl h{};
    h.index = index;
    h.subIndex = sub;
    h.pDstData = buf;
    h.accessSize = room;
    h.dataOffset = offset;
    h.totalPendSize = pending;
    return h;
}

class MnSdo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        obdtest::resetRecorder();
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, obdtest::recordingCallback), kErrorOk);
        ASSERT_EQ(obdal_init([](tObdAlConHdl*) -> tPlkError { return kErrorOk; }), kErrorOk);
        obdtest::resetRecorder();
    }
    void TearDown() override
    {
        obdtest::resetRecorder();
        obdal_exit();
        obdu_exit();
    }
    tObdInitParam initParam{};
};

TEST_F(MnSdo, ServerAccessResults)
{
    struct Row
    {
        const char* what;
        bool write;
        std::uint32_t index;
        std::uint32_t sub;
        std::vector<std::uint8_t> data;   // write: data; read: expected
        tPlkError result;
    };
    const Row rows[] = {
        {"feature flags little-endian", false, 0x1F82, 0, {0x67, 0x03, 0x00, 0x00}, kErrorOk},
        {"constant readable", false, 0x1F83, 0, {0x20}, kErrorOk},
        {"read-only refused", true, 0x1F82, 0, {0, 0, 0, 0}, kErrorObdWriteViolation},
        {"constant refused", true, 0x1F83, 0, {0x20}, kErrorObdWriteViolation},
        {"missing object", false, 0x2000, 0, {}, kErrorObdIndexNotExist},
        {"outside every part", false, 0x0100, 0, {}, kErrorObdIndexNotExist},
        {"missing sub-index", false, 0x1F8E, 255, {}, kErrorObdSubindexNotExist},
        {"cycle length", true, 0x1006, 0, {0x10, 0x27, 0, 0}, kErrorOk},
        {"cycle length back", false, 0x1006, 0, {0x10, 0x27, 0, 0}, kErrorOk},
        {"range checked", true, 0x1300, 0, {99, 0, 0, 0}, kErrorObdValueTooLow},
        {"segmented numerical refused", true, 0x1006, 0, {1, 2}, kErrorObdValueLengthError},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.write)
        {
            // The last row announces 4 bytes but brings 2.
            const tObdSize total = (row.data.size() == 2) ? 4 : tObdSize(row.data.size());
            tSdoObdConHdl h = writeHdl(row.index, row.sub, row.data.data(), total,
                                       tObdSize(row.data.size()), 0);
            EXPECT_EQ(obdal_processSdoWrite(&h, noFinish), row.result);
            continue;
        }
        std::uint8_t buf[252] = {};
        tSdoObdConHdl h = readHdl(row.index, row.sub, buf, sizeof(buf));
        EXPECT_EQ(obdal_processSdoRead(&h, noFinish), row.result);
        if (row.result == kErrorOk)
        {
            EXPECT_EQ(h.totalPendSize, row.data.size());
            EXPECT_EQ(h.accessSize, row.data.size());
            EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + h.accessSize), row.data);
        }
    }

    std::uint8_t buf[4];
    tSdoObdConHdl noBuffer = readHdl(0x1006, 0, nullptr, 4);
    EXPECT_EQ(obdu_processRead(&noBuffer), kErrorObdOutOfMemory);
    tSdoObdConHdl noRoom = readHdl(0x1006, 0, buf, 0);
    EXPECT_EQ(obdu_processRead(&noRoom), kErrorObdOutOfMemory);
}

// A shorter string written by SDO after a longer one leaves no tail.
TEST_F(MnSdo, StringWriteTerminates)
{
    for (const char* text : {"abcdefgh", "xy"})
    {
        tSdoObdConHdl h = writeHdl(0x1F9A, 0, text, tObdSize(std::strlen(text)),
                                   tObdSize(std::strlen(text)), 0);
        ASSERT_EQ(obdal_processSdoWrite(&h, noFinish), kErrorOk);
    }
    char buf[40];
    tObdSize size = sizeof(buf);
    ASSERT_EQ(obdu_readEntry(0x1F9A, 0, buf, &size), kErrorOk);
    EXPECT_EQ(std::string(buf), "xy");
    EXPECT_EQ(obdu_getDataSize(0x1F9A, 0), 2u);

    // A string of the full object size has no room and needs none.
    const std::string full(34, 'z');
    tSdoObdConHdl h = writeHdl(0x1F9A, 0, full.data(), 34, 34, 0);
    ASSERT_EQ(obdal_processSdoWrite(&h, noFinish), kErrorOk);
    EXPECT_EQ(obdu_getDataSize(0x1F9A, 0), 34u);
    h = writeHdl(0x1F9A, 0, full.data(), 35, 35, 0);
    EXPECT_EQ(obdal_processSdoWrite(&h, noFinish), kErrorObdValueLengthError);
}

// The configuration domain of a node arrives in segments; its owner sizes it
// in the written-size phase and hears of it once, after the last segment.
TEST_F(MnSdo, SegmentedDomainWrite)
{
    static std::uint8_t storage[300];
    recorder().answer = [](tObdCbParam* p) -> tPlkError {
        if (p->index == 0x1F22 && p->obdEvent == kObdEvWrStringDomain)
        {
            auto* arg = static_cast<tObdVStringDomain*>(p->pArg);
            arg->pData = storage;
            arg->objSize = arg->downloadSize;
        }
        return kErrorOk;
    };
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);

    tSdoObdConHdl first = writeHdl(0x1F22, 1, data.data(), 300, 244, 0);
    ASSERT_EQ(obdal_processSdoWrite(&first, noFinish), kErrorOk);
    EXPECT_EQ(recorder().events(0x1F22),
              (std::vector<tObdEvent>{kObdEvCheckExist, kObdEvWrStringDomain, kObdEvCheckSize}));

    obdtest::resetRecorder();
    tSdoObdConHdl last = writeHdl(0x1F22, 1, data.data() + 244, 56, 56, 244);
    ASSERT_EQ(obdal_processSdoWrite(&last, noFinish), kErrorOk);
    EXPECT_EQ(recorder().events(0x1F22),
              (std::vector<tObdEvent>{kObdEvCheckExist, kObdEvCheckSize, kObdEvPostWrite}));
    EXPECT_EQ(std::vector<std::uint8_t>(storage, storage + 300), data);
    EXPECT_EQ(obdu_getDataSize(0x1F22, 1), 300u);

    // A segment beyond the announced object is refused without touching memory.
    tSdoObdConHdl beyond = writeHdl(0x1F22, 1, data.data(), 100, 100, 250);
    EXPECT_EQ(obdal_processSdoWrite(&beyond, noFinish), kErrorObdValueLengthError);
    tSdoObdConHdl overlong = writeHdl(0x1F22, 1, data.data(), 10, 20, 0);
    EXPECT_EQ(obdal_processSdoWrite(&overlong, noFinish), kErrorObdValueLengthError);
}

// The abort code an access callback sets travels back with the SDO access.
TEST_F(MnSdo, CallbackAbortCodeReachesServer)
{
    recorder().answer = [](tObdCbParam* p) -> tPlkError {
        if (p->index == 0x1F9E && p->obdEvent == kObdEvPreWrite && *static_cast<std::uint8_t*>(p->pArg) == 0x2C)
        {
            p->abortCode = 0x06090030;
            return kErrorObdAccessViolation;
        }
        return kErrorOk;
    };
    const std::uint8_t bad = 0x2C;
    tSdoObdConHdl h = writeHdl(0x1F9E, 0, &bad, 1, 1, 0);
    EXPECT_EQ(obdal_processSdoWrite(&h, noFinish), kErrorObdAccessViolation);
    EXPECT_EQ(h.abortCode, 0x06090030u);
    const std::uint8_t good = 0xFF;
    h = writeHdl(0x1F9E, 0, &good, 1, 1, 0);
    EXPECT_EQ(obdal_processSdoWrite(&h, noFinish), kErrorOk);
    EXPECT_EQ(h.abortCode, 0u);
}

using TestSdo = obdtest::TestOd;

TEST_F(TestSdo, RightsOfTheServer)
{
    std::uint8_t buf[8];
    tSdoObdConHdl read = readHdl(obdtest::kWriteOnly, 0, buf, sizeof(buf));
    EXPECT_EQ(obdu_processRead(&read), kErrorObdReadViolation);
    const std::uint8_t v[4] = {};
    tSdoObdConHdl write = writeHdl(obdtest::kReadOnly, 0, v, 4, 4, 0);
    EXPECT_EQ(obdu_processWrite(&write), kErrorObdWriteViolation);
    write = writeHdl(obdtest::kConstNoDef, 0, v, 1, 1, 0);
    EXPECT_EQ(obdu_processWrite(&write), kErrorObdWriteViolation);
}

TEST_F(TestSdo, SegmentedRead)
{
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i);
    ASSERT_EQ(obdu_writeEntry(obdtest::kLongString, 0, data.data(), 300), kErrorOk);

    obdtest::resetRecorder();
    std::uint8_t buf[256];
    tSdoObdConHdl h = readHdl(obdtest::kLongString, 0, buf, 252);
    ASSERT_EQ(obdu_processRead(&h), kErrorOk);
    EXPECT_EQ(h.totalPendSize, 300u);
    EXPECT_EQ(h.accessSize, 252u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 252), std::vector<std::uint8_t>(data.begin(), data.begin() + 252));
    EXPECT_TRUE(recorder().events(obdtest::kLongString).empty());   // straight copy, no phases

    h = readHdl(obdtest::kLongString, 0, buf, 256, 252, 48);
    ASSERT_EQ(obdu_processRead(&h), kErrorOk);
    EXPECT_EQ(h.accessSize, 48u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 48), std::vector<std::uint8_t>(data.begin() + 252, data.end()));

    // A later segment past the object is refused.
    h = readHdl(obdtest::kLongString, 0, buf, 256, 290, 100);
    EXPECT_EQ(obdu_processRead(&h), kErrorObdValueLengthError);
}

// Accesses to missing objects go to the application only when it asked for them.
TEST(ObdAl, UserAccessHandOver)
{
    static tObdEntry emptyTable[1] = {{kObdTableEnd, 0, nullptr, 0, 0}};
    tObdInitParam param{emptyTable, 0, 0, emptyTable, 0, 0, emptyTable, 0, 0};
    ASSERT_EQ(obdu_init(&param, obdtest::recordingCallback), kErrorOk);

    static tObdAlConHdl lastUserHdl;
    static tPlkError userAnswer = kErrorOk;
    static int finished = 0;
    static tSdoObdConHdl finishedHdl;
    auto userCb = [](tObdAlConHdl* p) -> tPlkError {
        lastUserHdl = *p;
        p->totalPendSize = 3;
        p->accessSize = 3;
        return userAnswer;
    };
    auto finishCb = [](tSdoObdConHdl* p) -> tPlkError {
        ++finished;
        finishedHdl = *p;
        return kErrorOk;
    };

    EXPECT_EQ(obdal_init(nullptr), kErrorInvalidInstanceParam);
    obdal_exit();
    EXPECT_EQ(obdal_enableUserObdAccess(true), kErrorNoResource);   // not initialised
    ASSERT_EQ(obdal_init(userCb), kErrorOk);

    std::uint8_t buf[8];
    tSdoObdConHdl h = readHdl(0x2100, 1, buf, sizeof(buf));
    h.sdoHdl = 77;
    EXPECT_EQ(obdal_processSdoRead(&h, finishCb), kErrorObdIndexNotExist);   // not enabled
    ASSERT_EQ(obdal_enableUserObdAccess(true), kErrorOk);
    EXPECT_EQ(obdal_processSdoRead(&h, nullptr), kErrorObdIndexNotExist);     // no finish function

    EXPECT_EQ(obdal_processSdoRead(&h, finishCb), kErrorOk);
    EXPECT_EQ(lastUserHdl.accessTyp, kObdAlAccessTypeRead);
    EXPECT_EQ(lastUserHdl.index, 0x2100u);
    EXPECT_EQ(lastUserHdl.sdoHdl, 77u);
    EXPECT_EQ(h.totalPendSize, 3u);

    // Deferred: one access waits, a second is refused until it is finished.
    userAnswer = kErrorReject;
    const std::uint8_t data[2] = {1, 2};
    tSdoObdConHdl w = writeHdl(0x2101, 0, data, 2, 2, 0);
    w.sdoHdl = 78;
    EXPECT_EQ(obdal_processSdoWrite(&w, finishCb), kErrorReject);
    tObdAlConHdl pending = lastUserHdl;
    EXPECT_EQ(pending.accessTyp, kObdAlAccessTypeWrite);
    EXPECT_EQ(obdal_processSdoWrite(&w, finishCb), kErrorSdoChannelInUse);

    EXPECT_EQ(obdal_finishUserObdAccess(nullptr), kErrorApiInvalidParam);
    pending.plkError = kErrorOk;
    EXPECT_EQ(obdal_finishUserObdAccess(&pending), kErrorOk);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(finishedHdl.index, 0x2101u);
    EXPECT_EQ(finishedHdl.sdoHdl, 78u);
    EXPECT_EQ(finishedHdl.pSrcData, data);
    EXPECT_EQ(obdal_finishUserObdAccess(&pending), kErrorInvalidInstanceParam);   // already finished
    tObdAlConHdl other = lastUserHdl;
    EXPECT_EQ(obdal_finishUserObdAccess(&other), kErrorInvalidOperation);          // nothing pending

    obdal_exit();
    EXPECT_EQ(obdal_enableUserObdAccess(true), kErrorNoResource);
    obdu_exit();
}

} // namespace
