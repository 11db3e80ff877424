// The SDO server tests (Testcase_3_2_6_T1 and Testcase_3_2_6_T2_x): whether
// the device description announces an SDO server at all, and over which
// transports the device's IdentResponse offers SDO.
//
// The hard decision: neither test sends a frame. T2 judges the IdentResponse
// the IdentResponse test kept in this run; with none kept it records an
// unexpected error instead of reading an empty copy as "no transport".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

// SDO transports as the stack numbers them.
constexpr std::uint32_t kSdoTypeUdp = 1;
constexpr std::uint32_t kSdoTypeAsnd = 2;
constexpr std::uint32_t kSdoTypePdo = 3;

class TC3_2_6T1 : public TestCaseBase
{
public:
    explicit TC3_2_6T1(std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override {}
};

// One transport's feature flag in the kept IdentResponse; the leaf names
// the transport.
class TC3_2_6T2 : public TestCaseBase
{
public:
    TC3_2_6T2(std::string id, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override {}
    virtual std::uint32_t GetSDOType() const = 0;
};

class TC3_2_6T2_1 : public TC3_2_6T2
{
public:
    explicit TC3_2_6T2_1(std::vector<std::string> prerequisites);
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};

class TC3_2_6T2_2 : public TC3_2_6T2
{
public:
    explicit TC3_2_6T2_2(std::vector<std::string> prerequisites);
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};

class TC3_2_6T2_3 : public TC3_2_6T2
{
public:
    explicit TC3_2_6T2_3(std::vector<std::string> prerequisites);
    std::uint32_t GetSDOType() const override { return kSdoTypePdo; }
};

} // namespace Quarvel
