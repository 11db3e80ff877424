// External tests: checks the tester cannot make itself (the device
// description's validation and the Z31 family). They stand in the test list
// and the report like the others, but a run never executes them; their
// verdicts are entered by hand.
//
// The hard decision: Prepare and Run are one operation that does nothing
// and returns 0, so calling them by mistake cannot touch the result, the
// stack or the hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class TC_EXT_1 : public TestCaseBase
{
public:
    explicit TC_EXT_1(std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override {}
    bool IsExternal() const override { return true; }

protected:
    TC_EXT_1(std::string id, std::vector<std::string> prerequisites);
};

// "Testcase_Ext_Z31_" followed by the suffix.
class TC_EXT_Z31_X : public TC_EXT_1
{
public:
    TC_EXT_Z31_X(std::string suffix, std::vector<std::string> prerequisites);

    const std::string& GetSuffix() const { return m_suffix; }

private:
    const std::string m_suffix;
};

// The Z31 suffixes in the order they are registered.
extern const char* const kExternalZ31Suffixes[16];

} // namespace Quarvel
