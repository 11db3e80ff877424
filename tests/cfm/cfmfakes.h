// Stand-ins the configuration tests put around the modules under test: error
// events are recorded instead of posted.
#pragma once

#include <cstdint>
#include <vector>

#include "stack/kernel/eventdefs.h"

namespace cfmtest
{

struct PostedError
{
    std::uint32_t source;
    tPlkError error;
    std::vector<std::uint8_t> data;
};

std::vector<PostedError>& postedErrors();

} // namespace cfmtest
