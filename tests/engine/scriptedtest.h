// A test case whose operations the unit test writes: each step runs a
// function given by the test (or returns a fixed status) and counts its
// calls, so the run's reactions to every status can be checked without a
// real test case.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "result/resulttypes.h"

namespace enginetest
{

class ScriptedTest : public Quarvel::TestCaseBase
{
public:
    using Step = std::function<int(ScriptedTest& self, Quarvel::TestCaseResultBase& result)>;

    explicit ScriptedTest(std::string id, std::vector<std::string> prerequisites = {})
        : TestCaseBase(std::move(id), std::move(prerequisites))
    {
    }

    std::uint32_t GetResultType() const override { return resultType; }
    int Prepare(Quarvel::TestCaseResultBase& result) override
    {
        ++prepares;
        return prepare ? prepare(*this, result) : prepareStatus;
    }
    int Run(Quarvel::TestCaseResultBase& result) override
    {
        ++runs;
        return run ? run(*this, result) : runStatus;
    }
    void Finish() override
    {
        ++finishes;
        if (finish)
            finish(*this);
    }
    bool IsExternal() const override { return external; }
    bool NeedsUserInteraction() const override { return userInteraction; }

    std::uint32_t resultType = Quarvel::RESULT_TYPE_DEFAULT;
    int prepareStatus = Quarvel::TC_RET_OK;
    int runStatus = Quarvel::TC_RET_OK;
    Step prepare;
    Step run;
    std::function<void(ScriptedTest& self)> finish;
    bool external = false;
    bool userInteraction = false;
    std::atomic<int> prepares{0};
    std::atomic<int> runs{0};
    std::atomic<int> finishes{0};

    // The base's services for the test body.
    using TestCaseBase::m_queue;
    using TestCaseBase::RestartStack;
    using TestCaseBase::SleepFlushEvents;
};

} // namespace enginetest
