// The network fixture of the NMT MN tests: the test network, the simulated
// device with its knobs, the stack started through the API with the test
// engine's answers, and the steps of the boot. The API callback records the
// MN's states, node 1's node events and the boot events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/user/api.h"
#include "stack/user/ctrlumodules.h"
#include "stack/user/nmtmnu.h"
#include "stack/user/obdu.h"
#include "support/nettest.h"
#include "support/stackrecorder.h"
#include "tests/ctrlu/testcdc.h"
#include "engine/stackanswers.h"
#include "engine/stackinit.h"
#include "tests/simcn/mn_client.h"

namespace nmtmnnet
{

using namespace std::chrono_literals;

struct NodeEv
{
    tNmtNodeEvent event;
    std::uint16_t state;
    std::uint16_t errorCode;
};

// An NMT command frame as tshark reads it: the command id ("0x21"), the
// name tshark gives it and the command data in hex.
struct CommandFrame
{
    std::string id;
    std::string name;
    std::string data;
};

// What the API callback saw; it answers as the test engine does.
struct Seen : testsupport::StateRecorder<Seen, 8000>
{
    std::vector<NodeEv> node1;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> boots;   // boot event, MN state

    // Such an event was seen; 0xFFFF for state or error code: any.
    bool nodeEvent(tNmtNodeEvent event, std::uint16_t state = 0xFFFF, std::uint16_t errorCode = 0xFFFF)
    {
        return waitFor([=](Seen& s) {
            for (const NodeEv& ev : s.node1)
                if (ev.event == event && (state == 0xFFFF || ev.state == state) &&
                    (errorCode == 0xFFFF || ev.errorCode == errorCode))
                    return true;
            return false;
        });
    }
    bool boot(std::uint32_t bootEvent)
    {
        return waitFor([=](Seen& s) {
            for (const auto& b : s.boots)
                if (b.first == bootEvent)
                    return true;
            return false;
        });
    }
};

inline Seen* seen_l = nullptr;

inline tPlkError onEvent(tPlkApiEventType eventType, const tPlkApiEventArg* pArg, void*)
{
    Seen& s = *seen_l;
    std::lock_guard<std::mutex> guard(s.lock);
    s.changed.notify_all();
    switch (eventType)
    {
        case kPlkApiEventNmtStateChange:
            s.states.push_back(pArg->nmtStateChange.newNmtState);
            return Quarvel::StateChangeAnswer(pArg->nmtStateChange.nmtEvent);
        case kPlkApiEventBoot:
            s.boots.emplace_back(pArg->boot.bootEvent, pArg->boot.nmtState);
            return Quarvel::BootEventAnswer(pArg->boot.bootEvent);
        case kPlkApiEventNode:
            if (pArg->nodeEvent.nodeId == 1)
                s.node1.push_back({static_cast<tNmtNodeEvent>(pArg->nodeEvent.nodeEvent),
                                   static_cast<std::uint16_t>(pArg->nodeEvent.nmtState), pArg->nodeEvent.errorCode});
            // The engine keeps the configuration manager out; the test
            // confirms the configuration itself.
            return Quarvel::NodeEventAnswer(pArg->nodeEvent.nodeEvent, true);
        default:
            return kErrorOk;
    }
}

inline std::uint8_t readU8(std::uint32_t index, std::uint32_t subIndex)
{
    std::uint8_t value = 0;
    tObdSize size = 1;
    EXPECT_EQ(obdu_readEntry(index, subIndex, &value, &size), kErrorOk);
    return value;
}

template <typename T>
tPlkError writeObject(std::uint32_t index, std::uint32_t subIndex, T value)
{
    return obdu_writeEntry(index, subIndex, &value, sizeof(T));
}

class NmtMnNet : public ::testing::Test
{
protected:
    void SetUp() override { seen_l = &seen_; }
    void TearDown() override
    {
        testsupport::stopStack(created_, initialised_, HasFailure(), sim_);
        sim_.reset();
        seen_l = nullptr;
    }

    // Starts the network, the device with its knobs and the MN, and walks
    // the MN to pre-operational 1.
    void start(const char* prefix, const std::vector<std::string>& knobs = {},
               std::uint32_t expectedDeviceType = 0)
    {
        net_ = std::make_unique<testsupport::TestNet>(prefix);
        ASSERT_TRUE(net_->ok()) << net_->error();
        std::vector<std::string> args;
        for (const std::string& knob : knobs)
        {
            args.push_back("--knob");
            args.push_back(knob);
        }
        sim_ = std::make_unique<simcn::test::SimProcess>(*net_, args);
        ASSERT_TRUE(sim_->ok()) << sim_->log();
        cdc_ = ctrlutest::CdcBuilder()
                   .add(0x1F81, 1, 0x0000000B, 4)      // mandatory CN
                   .add(0x1F8B, 1, 36, 2)
                   .add(0x1F8D, 1, 36, 2)
                   .add(0x1F92, 1, 4000000, 4)
                   .add(0x1F8A, 2, 20000000, 4)
                   .add(0x1F89, 4, 1000000, 4)         // ReadyToOperate within 1 s
                   .add(0x1F84, 1, expectedDeviceType, 4)
                   .bytes();
        ifName_ = net_->mnIf();
        cap_ = std::make_unique<testsupport::Capture>(net_->mnIf(), net_->dir() + "/mn.pcapng");
        ASSERT_TRUE(cap_->ok()) << cap_->error();

        g_plink_skip_diagnostic_node = 1;
        ASSERT_EQ(plk_initialize(), kErrorOk);
        initialised_ = true;
        tStackInitParam rec = Quarvel::EngineStackRecord(ifName_.c_str(), 40000, onEvent);
        ASSERT_EQ(plk_create(&rec), kErrorOk);
        created_ = true;
        ASSERT_EQ(plk_setCdcBuffer(cdc_.data(), static_cast<std::uint32_t>(cdc_.size())), kErrorOk);
        ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsPreOperational1));
    }

    // The configuration manager is kept out; the node is confirmed by hand.
    void configured()
    {
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventCheckConf, kNmtCsPreOperational1));
        ASSERT_EQ(nmtmnu_triggerStateChange(1, kNmtNodeCommandConfOk), kErrorOk);
        ASSERT_TRUE(seen_.boot(kNmtBootEventBootStep1Finished));
    }

    // The MN in ready to operate, the device checked in ReadyToOperate: the
    // MN starts no node by itself here.
    void toReadyToOperate()
    {
        configured();
        ASSERT_EQ(plk_execNmtCommand(kNmtEventTimerMsPreOp2), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsPreOperational2));
        ASSERT_TRUE(seen_.boot(kNmtBootEventBootStep2Finished));
        ASSERT_EQ(plk_execNmtCommand(kNmtEventEnterReadyToOperate), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsReadyToOperate));
        ASSERT_TRUE(seen_.boot(kNmtBootEventCheckComFinish));
    }

    void toOperational()
    {
        toReadyToOperate();
        ASSERT_EQ(plk_execNmtCommand(kNmtEventEnterMsOperational), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsOperational));
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, kNmtCsOperational));
    }

    // An NMT command to node 1 (or to all, target 255) through the MN's
    // request object; a non-zero byte 0 of the node list makes it an
    // extended one. Plain commands go out with the node list of the last
    // extended one as data, as they do from the tester.
    void command(std::uint8_t cmd, std::uint8_t nodeList = 0, std::uint8_t target = 1)
    {
        if (nodeList != 0)
        {
            ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 4, nodeList), kErrorOk);
        }
        ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 2, cmd), kErrorOk);
        ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 3, target), kErrorOk);
        ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 1, 1), kErrorOk);
    }

    // Node 1's events so far, and forgetting them.
    std::vector<NodeEv> node1Events()
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        return seen_.node1;
    }
    void forgetNode1Events()
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        seen_.node1.clear();
    }

    // The NMT command frames the MN sent to node N, from the capture.
    std::vector<CommandFrame> commandFramesTo(int node)
    {
        cap_->stop();
        std::vector<CommandFrame> frames;
        for (const auto& row : testsupport::tsharkFields(
                 cap_->file(), "epl.mtyp == 6 && epl.src == 240 && epl.asnd.svid == 4 && epl.dest == " + std::to_string(node),
                 {"epl.asnd.nmtcommand.cid", "_ws.col.Info", "epl.asnd.nmtcommand.cdat"}))
        {
            if (row.empty() || row[0].rfind("0x", 0) != 0)      // tshark's own notes are no rows
                continue;
            CommandFrame frame{row[0], "", ""};
            if (row.size() > 1)
                frame.name = row[1].substr(row[1].find_last_of(' ') + 1);
            if (row.size() > 2)
                frame.data = row[2];
            frames.push_back(frame);
        }
        return frames;
    }

    // The NMT command ids the MN sent to node N, from the capture.
    std::vector<std::string> commandsTo(int node)
    {
        std::vector<std::string> ids;
        for (const CommandFrame& frame : commandFramesTo(node))
            ids.push_back(frame.id);
        return ids;
    }

    Seen seen_;
    std::vector<std::uint8_t> cdc_;
    std::string ifName_;
    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<simcn::test::SimProcess> sim_;
    std::unique_ptr<testsupport::Capture> cap_;
    bool initialised_ = false;
    bool created_ = false;
};

} // namespace nmtmnnet
