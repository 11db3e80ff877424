// What the API services see of the stack around them in their tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack/user/api.h"

namespace apitest
{

struct World
{
    bool fCreated = true;
    bool fCfmRunning = false;            // node 1
    std::vector<std::string> calls;      // SDO client, DLL, NMT MN, PDO
    std::vector<std::pair<std::uint32_t, decltype(tPlkApiEventArg::sdoInfo)>> apiEvents;   // code, SDO record
    std::vector<std::uint8_t> lastFrame;
    tPlkError answer = kErrorOk;         // of the DLL and PDO calls
    bool fTransferRunning = false;
};

World& world();
void reset();

} // namespace apitest
