// Stand-in for a test case whose own class is not written yet. It takes the
// real test case's place in the test list with the same id, prerequisites,
// result class and flags, so selection, the tree and the report treat it as
// the real one; running it fails the test with an UNKNOWN_ERROR that names
// it. It never passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class PlaceholderTestCase : public TestCaseBase
{
public:
    PlaceholderTestCase(std::string id, std::vector<std::string> prerequisites, std::uint32_t resultType,
                        bool external = false, bool userInteraction = false);

    std::uint32_t GetResultType() const override { return m_resultType; }
    // Nothing to bring about: the start condition is the real test's business.
    int Prepare(TestCaseResultBase& result) override;
    // Records the missing test and ends the run as an internal error.
    int Run(TestCaseResultBase& result) override;
    void Finish() override {}
    bool IsExternal() const override { return m_external; }
    bool NeedsUserInteraction() const override { return m_userInteraction; }

private:
    const std::uint32_t m_resultType;
    const bool m_external;
    const bool m_userInteraction;
};

} // namespace Quarvel
