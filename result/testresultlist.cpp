/*
 * Owns the results of a run in one list guarded by `m_lock`. Results come either from
 * CreateTestResult, named and grouped by the engine and then added, or from FromXML, which picks
 * each result's class from the name of its first element child. AddResult, FlushList and FromXML
 * lock by themselves, while GetResult, ToHTML and ToXML take no lock, so using them alongside the
 * writers needs LockAccess/UnlockAccess around them.
 */
#include "result/testresultlist.h"

#include <algorithm>

#include "result/protocolresults.h"
#include "result/reportxml.h"
#include "result/resultclasses.h"

namespace Quarvel
{

TestResultList::TestResultList() = default;
TestResultList::~TestResultList() = default;

// A type outside the seven known values gives nullptr.
std::unique_ptr<TestCaseResultBase> TestResultList::CreateResultOfType(std::uint32_t resultType)
{
    switch (resultType)
    {
    case RESULT_TYPE_SDO_TRANSFER: return std::make_unique<SdoTransferResult>();
    case RESULT_TYPE_NMT_COMMAND: return std::make_unique<NmtCommandResult>();
    case RESULT_TYPE_IDENT_RESPONSE_CHECK: return std::make_unique<IdentResponseCheckResult>();
    case RESULT_TYPE_DEFAULT: return std::make_unique<DefaultResult>();
    case RESULT_TYPE_POLL_RESPONSE: return std::make_unique<PollResponseResult>();
    case RESULT_TYPE_GENERIC: return std::make_unique<GenericResult>();
    case RESULT_TYPE_EXTERNAL: return std::make_unique<ExternalResult>();
    }
    return nullptr;
}

// A null result from an unknown type is passed on without setting its name or group.
std::unique_ptr<TestCaseResultBase> TestResultList::CreateTestResult(std::uint32_t resultType,
                                                                     const std::string& testCaseId,
                                                                     const std::string& group)
{
    std::unique_ptr<TestCaseResultBase> result = CreateResultOfType(resultType);
    if (!result)
        return nullptr;
    result->SetName(testCaseId);
    result->SetGroup(group);
    return result;
}

// The first group in key order whose members contain the ID wins; an empty string means it is in
// none.
std::string TestResultList::FindGroup(const std::map<std::string, std::vector<std::string>>& groups,
                                     const std::string& testCaseId)
{
    for (const auto& group : groups)
        if (std::find(group.second.begin(), group.second.end(), testCaseId) != group.second.end())
            return group.first;
    return std::string();
}

void TestResultList::AddResult(std::unique_ptr<TestCaseResultBase> result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    results.push_back(std::move(result));
}

// With `keepExternal`, everything except ExternalResult objects (and types derived from them) is
// removed, in place and in order.
void TestResultList::FlushList(bool keepExternal)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!keepExternal)
    {
        results.clear();
        return;
    }
    results.erase(std::remove_if(results.begin(), results.end(),
                                 [](const std::unique_ptr<TestCaseResultBase>& result) {
                                     return dynamic_cast<const ExternalResult*>(result.get()) == nullptr;
                                 }),
                  results.end());
}

// The probe, when set, runs before the lock is taken, so it also sees a call that then blocks.
void TestResultList::LockAccess()
{
    if (m_lockProbe)
        m_lockProbe();
    m_lock.lock();
}

// std::mutex must be unlocked by the thread that locked it, so this call pairs with LockAccess on
// the same thread.
void TestResultList::UnlockAccess()
{
    m_lock.unlock();
}

// With duplicate names, the first result in the list is returned; nullptr when none matches.
TestCaseResultBase* TestResultList::GetResult(const std::string& id) const
{
    for (const auto& result : results)
        if (result->name == id)
            return result.get();
    return nullptr;
}

bool TestResultList::ToHTML(std::ostream& out, const TestTitleLookup& titleOf) const
{
    for (const auto& result : results)
        result->ToHTML(out, titleOf);
    return true;
}

bool TestResultList::ToXML(boost::property_tree::ptree& testResults) const
{
    for (const auto& result : results)
        result->ToXML(testResults);
    // MakeXmlSafe runs once over the whole tree, after all results have been appended.
    MakeXmlSafe(testResults);
    return true;
}

namespace
{

// The name is a reference to the global report element string, so no copies are made.
struct TypeElement
{
    const std::string& name;
    ResultType type;
};

const TypeElement kTypeElements[] = {
    {XmlRepSDOTransferTestResult, RESULT_TYPE_SDO_TRANSFER},
    {XmlRepNmtCmdTestResult, RESULT_TYPE_NMT_COMMAND},
    {XmlRepIRespCheckTestResult, RESULT_TYPE_IDENT_RESPONSE_CHECK},
    {XmlRepDefaultTestResult, RESULT_TYPE_DEFAULT},
    {XmlRepPRespCheckTestResult, RESULT_TYPE_POLL_RESPONSE},
    {XmlRepGenericTestResult, RESULT_TYPE_GENERIC},
    {XmlRepExternalTestResult, RESULT_TYPE_EXTERNAL},
};

} // namespace

// Results are appended to whatever the list already holds. On a failure, those read before it
// stay, and `number` (counting from 1) names the failing one in `reason`.
bool TestResultList::FromXML(const boost::property_tree::ptree& testResults, std::string* reason)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t number = 0;
    for (const auto& stored : testResults)
    {
        // Attributes and comments of TestResults itself are no results.
        if (stored.first == "<xmlattr>" || stored.first == "<xmlcomment>")
            continue;
        ++number;

        // A result node with no element child, such as one with only attributes, reads as a
        // DefaultResult.
        std::uint32_t type = RESULT_TYPE_DEFAULT;
        const auto typeNode = std::find_if(stored.second.begin(), stored.second.end(),
                                           [](const auto& child) {
                                               return child.first != "<xmlattr>" && child.first != "<xmlcomment>"
                                                   && child.first != "<xmltext>";
                                           });
        if (typeNode != stored.second.end())
        {
            const auto known = std::find_if(std::begin(kTypeElements), std::end(kTypeElements),
                                            [&](const TypeElement& t) { return t.name == typeNode->first; });
            if (known == std::end(kTypeElements))
            {
                LogDebug::Log(kLogTcrErr, "Unknown result type %s", typeNode->first.c_str());
                if (reason)
                    *reason = "unknown result type " + typeNode->first + " in result " + std::to_string(number);
                return false;
            }
            type = known->type;
        }

        // This cannot be null here: `type` is either DEFAULT or comes from kTypeElements.
        std::unique_ptr<TestCaseResultBase> result = CreateResultOfType(type);
        try
        {
            // A refused value (already logged) keeps what was read so far.
            result->FromXML(stored.second);
        }
        catch (const boost::property_tree::ptree_error& e)
        {
            LogDebug::Log(kLogTcrErr, "Parsing Error (%s)", e.what());
            if (reason)
                *reason = "result " + std::to_string(number) + " cannot be read (" + e.what() + ")";
            return false;
        }
        // A false from the result's FromXML still appends it and continues with the next node;
        // only a thrown ptree_error stops the loop.
        results.push_back(std::move(result));
    }
    return true;
}

} // namespace Quarvel
