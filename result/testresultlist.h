// The one list of results, shared by the test thread (flush, add), the report
// thread (write), the import thread (read) and the GUI thread (look-ups and
// hand-entered external results). One non-recursive mutex guards it:
// AddResult, FlushList and FromXML lock themselves; GetResult, ToXML, ToHTML
// and direct walks of `results` need the caller to hold LockAccess().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "result/testcaseresultbase.h"

namespace Quarvel
{

class TestResultList
{
public:
    TestResultList();
    ~TestResultList();
    TestResultList(const TestResultList&) = delete;
    TestResultList& operator=(const TestResultList&) = delete;

    // New result of the class `resultType` names (null outside 0..6), named
    // after the test case and put in `group` (the catalogue's group of the
    // test, which the engine owns and passes in). The caller owns it until
    // AddResult.
    static std::unique_ptr<TestCaseResultBase> CreateTestResult(std::uint32_t resultType,
                                                                const std::string& testCaseId,
                                                                const std::string& group);
    static std::unique_ptr<TestCaseResultBase> CreateResultOfType(std::uint32_t resultType);
    // First group in name order whose members list the ID itself; empty when none.
    static std::string FindGroup(const std::map<std::string, std::vector<std::string>>& groups,
                                 const std::string& testCaseId);

    void AddResult(std::unique_ptr<TestCaseResultBase> result);
    void FlushList(bool keepExternal);

    void LockAccess();
    void UnlockAccess();
    // For tests: called by every LockAccess before it takes the lock, on the
    // caller's thread, as if that thread were preempted there. Set and
    // cleared while no other thread uses the list; empty for none.
    void SetLockProbe(std::function<void()> probe) { m_lockProbe = std::move(probe); }

    TestCaseResultBase* GetResult(const std::string& id) const;
    bool ToHTML(std::ostream& out, const TestTitleLookup& titleOf) const;
    bool ToXML(boost::property_tree::ptree& testResults) const;
    // Appends the stored results; false at the first one that cannot be
    // read, with the reason in `reason` when one is given.
    bool FromXML(const boost::property_tree::ptree& testResults, std::string* reason = nullptr);

    std::vector<std::unique_ptr<TestCaseResultBase>> results;

private:
    std::mutex m_lock;
    std::function<void()> m_lockProbe;
};

// Holds the list's lock (LockAccess) for one scope, also when the walk inside throws.
class TestResultListAccess
{
public:
    explicit TestResultListAccess(TestResultList& list) : m_list(list) { m_list.LockAccess(); }
    ~TestResultListAccess() { m_list.UnlockAccess(); }
    TestResultListAccess(const TestResultListAccess&) = delete;
    TestResultListAccess& operator=(const TestResultListAccess&) = delete;

private:
    TestResultList& m_list;
};

} // namespace Quarvel
