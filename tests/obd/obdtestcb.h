// Access callback for OD tests: records every phase and answers as told.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "stack/user/obdutypes.h"

namespace obdtest
{

// Records each OD access callback, with its event, index, subindex and callback flag, in one
// process-wide Recorder from recorder(). recordingCallback appends the call, then returns the
// answer function's result, or kErrorOk when none is set, letting a test fail or alter a chosen
// phase. events() filters by index; resetRecorder() clears both between cases.
struct Call
{
    tObdEvent event;
    std::uint32_t index;
    std::uint32_t subIndex;
    std::uint32_t fCallback;
};

struct Recorder
{
    std::vector<Call> calls;
    // Answer per call; none: 0.
    std::function<tPlkError(tObdCbParam*)> answer;

    std::vector<tObdEvent> events(std::uint32_t index) const
    {
        std::vector<tObdEvent> out;
        for (const Call& c : calls)
            if (c.index == index)
                out.push_back(c.event);
        return out;
    }
};

inline Recorder& recorder()
{
    static Recorder r;
    return r;
}

inline tPlkError recordingCallback(tObdCbParam* pParam, std::uint32_t fCallback)
{
    Recorder& r = recorder();
    r.calls.push_back({pParam->obdEvent, pParam->index, pParam->subIndex, fCallback});
    return r.answer ? r.answer(pParam) : kErrorOk;
}

inline void resetRecorder()
{
    recorder().calls.clear();
    recorder().answer = nullptr;
}

} // namespace obdtest
