// Placeholder test case: a registered slot without its test. Run fails the
// result through UnexpectedError (FATAL) and returns 3, so the run stops with
// the severe-error message rather than going on as if the test had passed.
#include "testcases/placeholder.h"

namespace Quarvel
{

PlaceholderTestCase::PlaceholderTestCase(std::string id, std::vector<std::string> prerequisites,
                                         std::uint32_t resultType, bool external, bool userInteraction)
    : TestCaseBase(std::move(id), std::move(prerequisites)),
      m_resultType(resultType),
      m_external(external),
      m_userInteraction(userInteraction)
{
}

int PlaceholderTestCase::Prepare(TestCaseResultBase&)
{
    return TC_RET_OK;
}

int PlaceholderTestCase::Run(TestCaseResultBase& result)
{
    UnexpectedError(result, "Testcase " + GetId() + " is not implemented in this version");
    return TC_RET_INTERNAL_ERROR;
}

} // namespace Quarvel
