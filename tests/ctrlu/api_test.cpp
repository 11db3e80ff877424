// Stack creation without a network: versions, refused records, and a failed
// creation that leaves nothing running.
#include <gtest/gtest.h>

#include <cstring>

#include "stack/user/api.h"
#include "stack/user/obdcreate.h"
#include "tests/ctrlu/stackcount.h"

namespace ctrlutest
{
namespace
{

// Event callback that answers every event with kErrorOk; it exists only because a record without a
// callback is refused by plk_create.
tPlkError ignoreEvents(tPlkApiEventType, const tPlkApiEventArg*, void*)
{
    return kErrorOk;
}

// Builds a complete MN record naming the given interface, with sizeOfInitParam covering the whole
// struct so the stack reads every field; each test case changes one field of it.
tStackInitParam engineRecord(const char* ifName)
{
    tStackInitParam rec{};
    rec.sizeOfInitParam = sizeof(rec);
    rec.nodeId = kNodeIdMn;
    rec.featureFlags = 0xFFFFFFFF;
    // All ones for the cycle length keeps the object dictionary's default instead of overwriting
    // it, as the network test's case for 0x1006 shows.
    rec.cycleLen = 0xFFFFFFFF;
    rec.pfnCbEvent = ignoreEvents;
    rec.pEthDevName = ifName;
    rec.syncNodeId = 255;
    // Fills the record's object dictionary parameters last, after every other field is set; the
    // finished record is returned by value.
    obdcreate_initObd(&rec.obdInitParam);
    return rec;
}

TEST(StackApi, NothingWorksBeforeCreation)
{
    const tIdentResponse* p = nullptr;
    // Before plk_initialize every call is refused with kErrorStackNotInitialized and the kernel
    // check reports false, so none of them needs a created stack to be tested.
    EXPECT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorStackNotInitialized);
    EXPECT_EQ(plk_getIdentResponse(1, &p), kErrorStackNotInitialized);
    EXPECT_EQ(plk_process(), kErrorStackNotInitialized);
    EXPECT_FALSE(plk_checkKernelStack());
}

TEST(StackApi, VersionAndFeatures)
{
    // Only plk_initialize is needed for the version queries; plk_exit at the end returns the
    // library to the uninitialised state the first test expects.
    ASSERT_EQ(plk_initialize(), kErrorOk);
    // The packed version and the version string must agree, and both must match the kernel's
    // values in the stack info below.
    EXPECT_EQ(plk_getVersion(), 0x01000000u);
    EXPECT_STREQ(plk_getVersionString(), "V1.0.0");
    EXPECT_EQ(plk_getStackConfiguration(), 0x53u);
    tPlkApiStackInfo info{};
    ASSERT_EQ(plk_getStackInfo(&info), kErrorOk);
    EXPECT_EQ(info.userLibVersion, 0x01000000u);
    EXPECT_EQ(info.userLibFeature, 0x53u);
    EXPECT_EQ(info.kernelLibVersion, 0x01000000u);
    EXPECT_EQ(info.kernelLibFeature, 0x53u);
    std::size_t count = 0;
    // Null output pointers are refused with kErrorApiInvalidParam rather than written through,
    // even while the stack is only initialised.
    EXPECT_EQ(plk_getStackInfo(nullptr), kErrorApiInvalidParam);
    EXPECT_EQ(plk_getEthMacAddr(nullptr), kErrorApiInvalidParam);
    EXPECT_EQ(plk_enumerateNetworkInterfaces(nullptr, &count), kErrorApiInvalidParam);
    EXPECT_EQ(plk_exit(), kErrorOk);
}

TEST(StackApi, RefusedOrFailedCreationLeavesNothingRunning)
{
    // Two snapshots: each failed plk_create must return to the one taken after initialising, and
    // plk_exit must return to the one taken before it.
    const Holdings before = holdings();
    ASSERT_EQ(plk_initialize(), kErrorOk);
    const Holdings initialised = holdings();

    struct Case
    {
        const char* what;
        void (*change)(tStackInitParam&);
        tPlkError expected;
    };
    // The first three are refused while the record is checked; the last two pass the checks and
    // fail in the Ethernet driver on an interface that does not exist, and repeating that case
    // shows a failed attempt leaves nothing behind that breaks the next one.
    const Case cases[] = {
        {"record of 4 bytes", [](tStackInitParam& r) { r.sizeOfInitParam = 4; }, kErrorApiInvalidParam},
        {"no callback", [](tStackInitParam& r) { r.pfnCbEvent = nullptr; }, kErrorApiInvalidParam},
        // The stack reads no further than the caller filled: the callback
        // behind that point counts as missing.
        {"record ends before the callback",
         [](tStackInitParam& r) { r.sizeOfInitParam = offsetof(tStackInitParam, pfnCbEvent); }, kErrorApiInvalidParam},
        {"no such interface", [](tStackInitParam&) {}, kErrorEdrvInit},
        {"no such interface again", [](tStackInitParam&) {}, kErrorEdrvInit},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, so one case's change cannot leak into the next.
        tStackInitParam rec = engineRecord("nosuchif0");
        c.change(rec);
        EXPECT_EQ(plk_create(&rec), c.expected);
        // plk_process still reports no stack, showing the failed creation tore down what it had
        // started.
        EXPECT_EQ(plk_process(), kErrorStackNotInitialized);
        EXPECT_EQ(holdings(), initialised);
    }
    EXPECT_EQ(plk_exit(), kErrorOk);
    EXPECT_EQ(holdings(), before);
}

} // namespace
} // namespace ctrlutest
