// Test set-up for the user modules above the DLL: the kernel's event rings
// and the DLL's transmit rings exist, the user event thread is stopped, and
// what the modules post can be read back (kernel-bound events from the
// user-to-kernel ring, user events by dispatching the user ring).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stack/kernel/circbuf.h"
#include "stack/kernel/eventkcal.h"
#include "stack/user/eventu.h"
#include "stack/user/eventucal.h"

namespace ctrlutest
{

struct Posted
{
    tEventSink sink;
    tEventType type;
    std::vector<std::uint8_t> arg;
};

inline std::vector<Posted> takeKernelEvents()
{
    std::vector<Posted> events;
    std::vector<std::uint8_t> buffer(kEventMaxBlockSize);
    for (;;)
    {
        std::size_t size = 0;
        if (eventkcal_getEventCircbuf(kEventQueueUserToKernel, buffer.data(), &size) != kErrorOk
            || size < sizeof(tStackEvent))
            break;
        tStackEvent header{};
        std::memcpy(&header, buffer.data(), sizeof(header));
        const std::uint8_t* pArg = buffer.data() + sizeof(tStackEvent);
        events.push_back({header.eventSink, header.eventType,
                          std::vector<std::uint8_t>(pArg, pArg + header.eventArgSize)});
    }
    return events;
}

class UserLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelToUser), kErrorOk);
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueUserToKernel), kErrorOk);
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelInternal), kErrorOk);
        const std::uint8_t aRings[] = {kCircBufIdDllTxNmt, kCircBufIdDllTxGen, kCircBufIdDllTxSync};
        for (unsigned i = 0; i < 3; ++i)
            ASSERT_EQ(circbuf_alloc(aRings[i], 8192, &apRing_[i]), kCircBufOk);
        ASSERT_EQ(eventu_init(nullptr), kErrorOk);
        eventu_stopThread();
    }

    void TearDown() override
    {
        eventu_exit();
        for (tCircBufInstance* pRing : apRing_)
            if (pRing != nullptr)
                circbuf_free(pRing);
        eventkcal_exitQueueCircbuf(kEventQueueKernelToUser);
        eventkcal_exitQueueCircbuf(kEventQueueUserToKernel);
        eventkcal_exitQueueCircbuf(kEventQueueKernelInternal);
    }

    // Frames the user layer queued for the DLL: 0 NMT, 1 generic, 2 sync.
    std::vector<std::vector<std::uint8_t>> queued(unsigned ring)
    {
        std::vector<std::vector<std::uint8_t>> blocks;
        std::vector<std::uint8_t> buffer(2048);
        std::size_t size = 0;
        while (circbuf_readData(apRing_[ring], buffer.data(), buffer.size(), &size) == kCircBufOk)
            blocks.emplace_back(buffer.begin(), buffer.begin() + size);
        return blocks;
    }

    tCircBufInstance* apRing_[3] = {};
};

} // namespace ctrlutest
