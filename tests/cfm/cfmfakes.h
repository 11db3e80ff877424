// Stand-ins the configuration tests put around the modules under test: error
// events are recorded instead of posted, an SDO client that records every
// call and completes transfers when the test says so, and the nodes'
// IdentResponses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack/common/eventdefs.h"
#include "stack/common/frame.h"

namespace cfmtest
{

struct PostedError
{
    std::uint32_t source;
    tPlkError error;
    std::vector<std::uint8_t> data;
};

std::vector<PostedError>& postedErrors();

// The SDO client: every call as one line of text ("define 1", "write
// 1011/1 6c6f6164", "abort 08000021", "undefine"), the answers it gives.
struct SdoClient
{
    std::vector<std::string> calls;
    std::vector<tPlkError> initAnswers;   // next answers of initTransferByIndex, then 0
    bool fPending = false;
    std::uint32_t pendingSize = 0;
};
SdoClient& sdo();
void resetSdo();
// Completes the pending transfer (bytes transferred: all when finished).
tPlkError completePending(std::uint32_t state, std::uint32_t abortCode = 0);

// IdentResponse of node 1; null: none received.
tIdentResponse* identResponse();
void setIdentStamp(bool fPresent, std::uint32_t date, std::uint32_t time);

} // namespace cfmtest
