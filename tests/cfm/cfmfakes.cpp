#include "cfmfakes.h"

#include "stack/user/eventu.h"

namespace cfmtest
{

std::vector<PostedError>& postedErrors()
{
    static std::vector<PostedError> errors;
    return errors;
}

} // namespace cfmtest

tPlkError eventu_postError(tEventSource source, tPlkError error, std::size_t argSize, const void* pArg)
{
    const auto* pBytes = static_cast<const std::uint8_t*>(pArg);
    std::size_t size = argSize > kEventErrorMaxArgSize ? kEventErrorMaxArgSize : argSize;
    cfmtest::postedErrors().push_back({source, error, std::vector<std::uint8_t>(pBytes, pBytes + size)});
    return kErrorOk;
}
