/*
 * Stands in for the user event queue and the kernel's PDO handling for the PDO user-layer tests.
 * eventu_postEvent copies each event's argument bytes into the posted() log and then hands the
 * copy to kernelHandles. kernelHandles acts on three event types: an allocation sizes one vector
 * per direction, each channel configuration sets one channel's byte size, and the buffer setup
 * builds the PDO memory from those sizes through pdokcal_initPdoMem. Order therefore matters: a
 * configuration that arrives before its allocation is dropped by the range check. reset() empties
 * the log, turns buffer building back on and calls pdokcal_cleanupPdoMem. The remaining kernel
 * functions are stubs that return kErrorOk.
 */
#include "pdoufakes.h"

#include <cstring>

#include "stack/kernel/dllk.h"
#include "stack/kernel/eventk.h"
#include "stack/kernel/pdok.h"
#include "stack/kernel/pdokcal.h"
#include "stack/user/eventu.h"

namespace pdoutest
{

// When false, buffer setup events are still logged, but pdokcal_initPdoMem is not called.
bool kernelBuildsPdoMem = true;

namespace
{

// Byte size of each channel, per direction. The allocation sizes these vectors, each configuration
// fills one slot, and buffer setup passes them to pdokcal_initPdoMem.
std::vector<std::uint32_t> rxSizes;
std::vector<std::uint32_t> txSizes;

void kernelHandles(const PostedEvent& event)
{
    if (event.type == EventTypePdokAlloc)
    {
        tPdoAllocationParam alloc;
        // arg is a byte copy of the event argument; memcpy rebuilds the struct from it, which
        // needs at least sizeof(alloc) bytes.
        std::memcpy(&alloc, event.arg.data(), sizeof(alloc));
        rxSizes.assign(alloc.rxPdoChannelCount, 0);
        txSizes.assign(alloc.txPdoChannelCount, 0);
    }
    else if (event.type == EventTypePdokConfig)
    {
        tPdoChannelConf conf;
        std::memcpy(&conf, event.arg.data(), sizeof(conf));
        // Offset 2 and nextChannelOffset 5 give 3 bytes. A free channel or a non-increasing offset
        // gives 0, and a channelId beyond the allocation is ignored.
        auto& sizes = conf.fTx ? txSizes : rxSizes;
        const tPdoChannel& ch = conf.pdoChannel;
        if (conf.channelId < sizes.size())
            sizes[conf.channelId] = ch.nodeId != kPdoChannelFree && ch.nextChannelOffset > ch.offset
                                        ? ch.nextChannelOffset - ch.offset : 0;
    }
    else if (event.type == EventTypePdokSetupPdoBuf && kernelBuildsPdoMem)
    {
        tPdoBufferSize total;
        std::memcpy(&total, event.arg.data(), sizeof(total));
        pdokcal_initPdoMem(rxSizes.data(), static_cast<std::uint32_t>(rxSizes.size()), total.rxPdoBufSize,
                           txSizes.data(), static_cast<std::uint32_t>(txSizes.size()), total.txPdoBufSize);
    }
}

} // namespace

std::vector<PostedEvent>& posted()
{
    // Function-local static, so the log exists on first use from any translation unit.
    static std::vector<PostedEvent> events;
    return events;
}

void reset()
{
    posted().clear();
    kernelBuildsPdoMem = true;
    pdokcal_cleanupPdoMem();
}

} // namespace pdoutest

tPlkError eventu_postEvent(const tStackEvent* pEvent)
{
    const auto* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    pdoutest::PostedEvent event{pEvent->eventType, pEvent->eventSink,
                                std::vector<std::uint8_t>(pArg, pArg + pEvent->eventArgSize)};
    pdoutest::posted().push_back(event);
    // The event is logged before the fake kernel acts on it, so the log keeps posting order even
    // for events that build memory.
    pdoutest::kernelHandles(event);
    return kErrorOk;
}

// What the kernel's PDO memory needs around it.
tPlkError eventk_registerHandler(tEventSink, tProcessEventCb) { return kErrorOk; }
tPlkError dllk_regRpdoHandler(tDllkCbProcessRpdo) { return kErrorOk; }
tPlkError pdok_processRxPdo(const std::uint8_t*, std::uint32_t) { return kErrorOk; }
tPlkError pdok_allocChannelMem(const tPdoAllocationParam*) { return kErrorOk; }
tPlkError pdok_configureChannel(const tPdoChannelConf*) { return kErrorOk; }
tPlkError pdok_setupPdoBuffers(std::uint32_t, std::uint32_t) { return kErrorOk; }
tPlkError pdok_cbProcessRpdo(tFrameInfo*) { return kErrorOk; }
