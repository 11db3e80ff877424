// Test cases for runs without a device: each takes the place of a registered
// test under the same id, reports a few status texts and passes (every third
// one with an INFO description), or waits until the test lets it go. With the
// QuietStack a whole run then goes through its real thread, notifications and
// result list.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "engine/testcasemanagement.h"
#include "engine/testcatalogue.h"
#include "result/resulttypes.h"
#include "testcases/placeholder.h"

namespace guitest
{

class StatusTest : public Quarvel::TestCaseBase
{
public:
    StatusTest(std::string id, int statusTexts, int index, std::atomic<bool>* gate = nullptr)
        : TestCaseBase(std::move(id), {}), m_statusTexts(statusTexts), m_index(index), m_gate(gate)
    {
    }

    std::uint32_t GetResultType() const override { return Quarvel::RESULT_TYPE_DEFAULT; }
    int Prepare(Quarvel::TestCaseResultBase&) override { return Quarvel::TC_RET_OK; }
    int Run(Quarvel::TestCaseResultBase& result) override
    {
        if (m_gate && !m_gate->load())
        {
            ++s_atGate;
            while (!m_gate->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --s_atGate;
        }
        for (int i = 0; i < m_statusTexts; ++i)
            UpdateStatus("step %d", i);
        if (m_index % 3 == 0)
            result.AddError(GetErrorLabel("F1"))->Add(Quarvel::INFO, "noted", "step " + std::to_string(m_index));
        return Quarvel::TC_RET_OK;
    }
    void Finish() override {}
    // Runs held at their gate now: a Stop that comes then finds the run
    // inside a test that does not hear it.
    static int AtGate() { return s_atGate.load(); }

private:
    inline static std::atomic<int> s_atGate{0};
    const int m_statusTexts;
    const int m_index;
    std::atomic<bool>* const m_gate;
};

// Every non-external test id of the catalogue as a StatusTest, the external
// ones as the program registers them. Answers the number of run tests.
inline int RegisterStatusTests(Quarvel::TestCaseManagement& management, int statusTexts,
                               std::atomic<bool>* gate = nullptr)
{
    int index = 0;
    for (const auto& group : Quarvel::s_group_map)
    {
        const bool inner = !group.second.empty() && Quarvel::s_group_map.count(group.second.front()) != 0;
        if (inner)
            continue;
        for (const std::string& id : group.second)
        {
            if (group.first == Quarvel::TC_GRP_EXTERNAL)
                management.AddTestCase(std::make_unique<Quarvel::PlaceholderTestCase>(
                    id, std::vector<std::string>{}, Quarvel::RESULT_TYPE_EXTERNAL, true));
            else
                management.AddTestCase(std::make_unique<StatusTest>(id, statusTexts, index++, gate));
        }
    }
    return index;
}

} // namespace guitest
