// The running MN stack of the SDO network tests: started through the API on
// the tester end of the test network, held in pre-operational 1 by the
// engine's answers, no configuration download.
//
//   sdonet::MnStack mn;                 // a fixture member
//   ASSERT_NO_FATAL_FAILURE(mn.start(net.mnIf(), 10000));
//   mn.stop(HasFailure(), sim);         // in TearDown (sim may be null)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "stack/user/api.h"
#include "stack/user/apiservices.h"
#include "support/stackrecorder.h"
#include "tests/ctrlu/testcdc.h"
#include "engine/stackanswers.h"
#include "engine/stackinit.h"

namespace sdonet
{

struct States : testsupport::RecorderBase<States, 10000>
{
    std::uint16_t nmtState = 0;
    std::vector<std::uint16_t> nodeErrors;   // error codes of the node error events
};

inline States& states()
{
    static States s;
    return s;
}

inline tPlkError onEvent(tPlkApiEventType eventType, const tPlkApiEventArg* pArg, void*)
{
    if (eventType == kPlkApiEventBoot)
        return kErrorReject;
    if (eventType == kPlkApiEventNode)
    {
        if (pArg->nodeEvent.nodeEvent == kNmtNodeEventError)
        {
            std::lock_guard<std::mutex> guard(states().lock);
            states().nodeErrors.push_back(pArg->nodeEvent.errorCode);
        }
        return Quarvel::NodeEventAnswer(pArg->nodeEvent.nodeEvent, true);
    }
    if (eventType != kPlkApiEventNmtStateChange)
        return kErrorOk;
    {
        std::lock_guard<std::mutex> guard(states().lock);
        states().nmtState = pArg->nmtStateChange.newNmtState;
    }
    states().changed.notify_all();
    // The MN goes on to pre-operational 1 by itself and stays there.
    const std::uint8_t nmtEvent = pArg->nmtStateChange.nmtEvent;
    return nmtEvent == kNmtEventTimerMsPreOp1 ? kErrorOk : Quarvel::StateChangeAnswer(nmtEvent);
}

class MnStack
{
public:
    void start(const std::string& ifName, std::uint32_t cycleUs)
    {
        ifName_ = ifName;
        {
            std::lock_guard<std::mutex> guard(states().lock);
            states().nmtState = 0;
            states().nodeErrors.clear();
        }
        ASSERT_EQ(plk_initialize(), kErrorOk);
        initialised_ = true;
        tStackInitParam rec = Quarvel::EngineStackRecord(ifName_.c_str(), cycleUs, onEvent);
        ASSERT_EQ(plk_create(&rec), kErrorOk);
        created_ = true;
        ASSERT_EQ(plk_setCdcBuffer(cdc_.data(), static_cast<std::uint32_t>(cdc_.size())), kErrorOk);
        ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
        ASSERT_TRUE(states().waitFor([](States& s) { return s.nmtState == kNmtMsPreOperational1; }));
    }

    template <typename Sim>
    void stop(bool failed, const Sim& sim)
    {
        // A node the MN judged in error (a StatusResponse it missed, say) is
        // asked nothing more: no invitation, so no SDO frame of it comes
        // through. A failure then lies there, not in the SDO layers.
        if (failed)
        {
            std::lock_guard<std::mutex> guard(states().lock);
            for (std::uint16_t code : states().nodeErrors)
                ADD_FAILURE() << "the MN reported a node error 0x" << std::hex << code
                              << " and asks that node nothing more";
        }
        testsupport::stopStack(created_, initialised_, failed, sim);
        created_ = initialised_ = false;
    }

private:
    std::string ifName_;   // the stack keeps the pointer
    std::vector<std::uint8_t> cdc_ = ctrlutest::node1Cdc();
    bool initialised_ = false;
    bool created_ = false;
};

} // namespace sdonet
