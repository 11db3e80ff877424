// The SDO access tests (Testcase_3_2_6_T3_x to T6_x): 4-byte reads and writes
// by index that the device's SDO server must serve (0x1006/0) or refuse with
// the one right abort code (a missing index, a missing sub-index, a
// read-only entry).
//
// The hard decision: the four families differ only in their object, the
// transfers made and the abort code expected, so one class runs them all
// from a row of constants; the family classes only pick their row and the
// leaves their SDO transport. Data the device never delivered is never
// written back: a failed read of 0x1006 is followed by a write of the
// configured cycle length, and the write to 0x1000 carries the description's
// default, so a faulty device that accepts the write keeps a sane value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "testcases/sdoservertest.h"

namespace Quarvel
{

struct SdoAccessFamily;
class SdoTransferResult;

class SdoAccessTest : public TestCaseBase
{
public:
    SdoAccessTest(const SdoAccessFamily& family, std::string id, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    // Nothing: the states stay as the test before left them.
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override {}
    virtual std::uint32_t GetSDOType() const = 0;

private:
    // One transfer's outcome into the result; -1 to go on, else the status
    // Run returns at once.
    int Judge(SdoTransferResult& result, int status, bool write, std::uint32_t abortCode,
              const FailedOdEntry& entry);
    bool FindListEntry(FailedOdEntry& entry);

    const SdoAccessFamily& m_family;
};

class TC3_2_6T3 : public SdoAccessTest
{
public:
    TC3_2_6T3(std::string id, std::vector<std::string> prerequisites);
};
class TC3_2_6T4 : public SdoAccessTest
{
public:
    TC3_2_6T4(std::string id, std::vector<std::string> prerequisites);
};
class TC3_2_6T5 : public SdoAccessTest
{
public:
    TC3_2_6T5(std::string id, std::vector<std::string> prerequisites);
};
class TC3_2_6T6 : public SdoAccessTest
{
public:
    TC3_2_6T6(std::string id, std::vector<std::string> prerequisites);
};

// The leaves: ASnd (_1, registered) and UDP (_2).
class TC3_2_6T3_1 : public TC3_2_6T3
{
public:
    explicit TC3_2_6T3_1(std::vector<std::string> p) : TC3_2_6T3("Testcase_3_2_6_T3_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T3_2 : public TC3_2_6T3
{
public:
    explicit TC3_2_6T3_2(std::vector<std::string> p) : TC3_2_6T3("Testcase_3_2_6_T3_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};
class TC3_2_6T4_1 : public TC3_2_6T4
{
public:
    explicit TC3_2_6T4_1(std::vector<std::string> p) : TC3_2_6T4("Testcase_3_2_6_T4_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T4_2 : public TC3_2_6T4
{
public:
    explicit TC3_2_6T4_2(std::vector<std::string> p) : TC3_2_6T4("Testcase_3_2_6_T4_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};
class TC3_2_6T5_1 : public TC3_2_6T5
{
public:
    explicit TC3_2_6T5_1(std::vector<std::string> p) : TC3_2_6T5("Testcase_3_2_6_T5_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T5_2 : public TC3_2_6T5
{
public:
    explicit TC3_2_6T5_2(std::vector<std::string> p) : TC3_2_6T5("Testcase_3_2_6_T5_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};
class TC3_2_6T6_1 : public TC3_2_6T6
{
public:
    explicit TC3_2_6T6_1(std::vector<std::string> p) : TC3_2_6T6("Testcase_3_2_6_T6_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T6_2 : public TC3_2_6T6
{
public:
    explicit TC3_2_6T6_2(std::vector<std::string> p) : TC3_2_6T6("Testcase_3_2_6_T6_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};

// "UDP", "ASND", "PDO", else "ERROR".
const char* SdoTypeName(std::uint32_t sdoType);

} // namespace Quarvel
