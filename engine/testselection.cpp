// The test list and the selection: registration of the test cases in run
// order, look-up by id, and enabling or disabling single test cases or whole
// groups of the catalogue's tree.
//
// Enabling pulls in a test case's prerequisites (one level); disabling a test
// case others depend on is refused unless forced, so the user interface can
// ask first. Both are refused while a run is busy: the test thread reads the
// flags without a lock.
#include "engine/testcasemanagement.h"

#include <algorithm>

#include "engine/testcatalogue.h"

namespace Quarvel
{

// Null tests are dropped. Each test is given the engine's logs, network, queue and stack before it
// is listed. Its confirmation callback marks the user as at the device before raising the request.
// m_testObjects owns the entry; m_testList (run order) and m_idMap (by id) keep raw pointers to
// it. A second test with the same id replaces the first in m_idMap, but both stay in the run list.
void TestCaseManagement::AddTestCase(std::unique_ptr<TestCaseBase> test)
{
    if (!test)
        return;
    test->Init(
        &m_testLog, &m_network, &m_queue, &m_stack,
        [this](const std::string& text) {
            NoteUserAtDevice();
            OnUserConfirmationRequest(text);
        },
        [this](const std::string& text) { OnTestCaseUpdate(text); }, this);
    auto entry = std::make_unique<TestObject>();
    entry->test = std::move(test);
    m_testList.push_back(entry.get());
    m_idMap[entry->test->GetId()] = entry.get();
    m_testObjects.push_back(std::move(entry));
}

// Only registered test cases are found. A group key returns null, which lets the enable and
// disable paths go on to the catalogue.
TestObject* TestCaseManagement::GetTestObject(const std::string& id)
{
    const auto found = m_idMap.find(id);
    return found != m_idMap.end() ? found->second : nullptr;
}

// An id in no catalogue group, registered or not, reads as "Unknown-Group".
std::string TestCaseManagement::GetGroupName(const std::string& id) const
{
    const std::string group = FindTestGroup(id);
    return group.empty() ? "Unknown-Group" : group;
}

// m_runBusy is checked once at entry. The configuration update is sent even when the id turned out
// to be unknown.
bool TestCaseManagement::EnableTestCase(const std::string& id, bool flag)
{
    if (m_runBusy.load())
        return false;
    const bool result = EnableTestCaseInternal(id, flag);
    OnTestCaseConfigUpdate("Enable Test case");
    return result;
}

bool TestCaseManagement::DisableTestCase(const std::string& id, int& count, bool force)
{
    count = 0;
    if (m_runBusy.load())
        return false;
    const bool result = DisableTestCaseInternal(id, count, force);
    OnTestCaseConfigUpdate("Disable Test case");
    return result;
}

// Enabling a test with prerequisites A and B enables all three, but A's own prerequisites are not
// followed. Unregistered prerequisite ids are skipped. A group key goes back through the public
// EnableTestCase for each member, so nested groups reach their leaf tests and each member sends
// its own update.
bool TestCaseManagement::EnableTestCaseInternal(const std::string& id, bool flag)
{
    if (TestObject* entry = GetTestObject(id))
    {
        LogDebug::Log(kLogTcmMsg, "Enabling Testcase %s", id.c_str());
        entry->enabled = true;
        for (const std::string& prerequisite : entry->test->GetPrerequisites())
            if (TestObject* needed = GetTestObject(prerequisite))
                needed->enabled = true;
        return true;
    }
    const auto group = s_group_map.find(id);
    if (group != s_group_map.end())
    {
        const std::vector<std::string> members = group->second;
        std::string names;
        for (const std::string& member : members)
            names += member + " ";
        LogDebug::Log(kLogTcmMsg, "Testcase %s is group ( %s)", id.c_str(), names.c_str());
        for (const std::string& member : members)
            EnableTestCase(member, flag);
        return true;
    }
    LogDebug::Log(kLogTcmErr, "Testcase %s is NOT available", id.c_str());
    return false;
}

// When unforced, this counts the enabled tests that list the id; a test listing it twice counts
// twice. If the count is above zero, it refuses and leaves the count set for the caller's
// question. If the count is zero, it goes back in forced through the public call, which resets the
// count to 0. A group disables each member forced and stops at the first refusal, which only
// m_runBusy can give. An unknown id is logged but still returns true.
bool TestCaseManagement::DisableTestCaseInternal(const std::string& id, int& count, bool force)
{
    if (TestObject* entry = GetTestObject(id))
    {
        LogDebug::Log(kLogTcmMsg, "Disabling Testcase %s", id.c_str());
        if (force)
        {
            for (TestObject* dependant : m_testList)
            {
                const auto& needs = dependant->test->GetPrerequisites();
                // Dependants are switched off only while the entry itself is still enabled. The
                // entry is disabled either way.
                if (std::find(needs.begin(), needs.end(), id) == needs.end() || !entry->enabled)
                    continue;
                LogDebug::Log(kLogTcmMsg, "Disabling dependent Testcase %s", dependant->test->GetId().c_str());
                dependant->enabled = false;
            }
            entry->enabled = false;
            return true;
        }
        count = 0;
        for (const TestObject* dependant : m_testList)
            if (dependant->enabled)
            {
                const auto& needs = dependant->test->GetPrerequisites();
                count += static_cast<int>(std::count(needs.begin(), needs.end(), id));
            }
        if (count > 0)
        {
            LogDebug::Log(kLogTcmMsg, "%d Dependencies detected", count);
            return false;
        }
        LogDebug::Log(kLogTcmMsg, "No Dependencies detected");
        DisableTestCase(id, count, true);
        return true;
    }
    const auto group = s_group_map.find(id);
    if (group != s_group_map.end())
    {
        bool result = true;
        for (const std::string& member : std::vector<std::string>(group->second))
        {
            result = DisableTestCase(member, count, true);
            if (!result)
                break;
        }
        return result;
    }
    LogDebug::Log(kLogTcmErr, "Testcase %s is NOT available", id.c_str());
    return true;
}

} // namespace Quarvel
