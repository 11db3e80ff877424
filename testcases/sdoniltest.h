// The SDO NIL-command tests (Testcase_3_2_6_T8_x, T9_x): the MN's read
// request is rewritten on its way to the wire into a NIL command (command id
// 0x00). T8 checks that the device does not answer it on the command layer
// and still serves a read afterwards; T9 that it acknowledges the NIL frame
// on the sequence layer.
//
// The hard decision: the hooks run on the stack's transmit and capture
// threads and hand over only through atomics and test events; T8 compares
// sequence numbers modulo 64 as the sequence layer does, so a device's
// answer after the numbers wrapped around is never taken for an
// acknowledgement. A device that stays silent to T9's NIL frame fails T9 and
// the run goes on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "testcases/sdoservertest.h"

namespace Quarvel
{

class TC3_2_6T8 : public TestCaseBase
{
public:
    TC3_2_6T8(std::string id, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;
    virtual std::uint32_t GetSDOType() const = 0;

    // True when a device frame with these sequence bytes (18 receive, 19
    // send) only acknowledges the NIL frame whose receive byte is nilRecv:
    // a valid connection and no send number ahead of it (modulo 64).
    static bool IsAcknowledgement(std::uint8_t recv, std::uint8_t send, std::uint8_t nilRecv);

private:
    int Fail(TestCaseResultBase& result);

    // 1 armed, 2 NIL frame sent, 3 the device answered.
    std::atomic<int> m_state{1};
    // Sequence bytes of the last NIL frame sent: 18 receive, 19 send.
    std::atomic<std::uint8_t> m_nilRecv{0};
    std::atomic<std::uint8_t> m_nilSend{0};
};

class TC3_2_6T9 : public TestCaseBase
{
public:
    TC3_2_6T9(std::string id, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;
    virtual std::uint32_t GetSDOType() const = 0;

private:
    int Fail(TestCaseResultBase& result);

    // 0 idle, 1 armed, 2 NIL frame sent.
    std::atomic<int> m_state{0};
    // Written by the hooks before the state moves on or the test event is
    // sent; read by Run only after that event.
    std::array<std::uint8_t, 60> m_answer{};
    std::array<std::uint8_t, 60> m_nilFrame{};
};

class TC3_2_6T8_1 : public TC3_2_6T8
{
public:
    explicit TC3_2_6T8_1(std::vector<std::string> p) : TC3_2_6T8("Testcase_3_2_6_T8_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T8_2 : public TC3_2_6T8
{
public:
    explicit TC3_2_6T8_2(std::vector<std::string> p) : TC3_2_6T8("Testcase_3_2_6_T8_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};
class TC3_2_6T9_1 : public TC3_2_6T9
{
public:
    explicit TC3_2_6T9_1(std::vector<std::string> p) : TC3_2_6T9("Testcase_3_2_6_T9_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T9_2 : public TC3_2_6T9
{
public:
    explicit TC3_2_6T9_2(std::vector<std::string> p) : TC3_2_6T9("Testcase_3_2_6_T9_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};

// An SDO frame of the MN (node 240): ASnd, SDO service, this command id.
bool IsMnSdoCommand(const std::uint8_t* b, std::uint8_t command);

} // namespace Quarvel
