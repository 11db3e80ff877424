// The run's MN stack: its creation with the engine's record and the MN
// configuration, the callback that queues every stack event and answers it,
// and the tear-down.
//
// The skip flag that keeps the configuration manager away from the device is
// read on the stack's event thread while the test thread changes it, so it
// is atomic. A destroy that fails is still followed by plk_exit: the next
// run's plk_initialize needs the stack left.
#include "engine/testcasemanagement.h"

#include <cstdio>
#include <fstream>

#include "engine/stackanswers.h"
#include "engine/stackinit.h"

namespace Quarvel
{

namespace
{

// Set while the configuration manager must leave the device alone.
std::atomic<bool> s_skipConfigCheck{true};

tPlkError dummysync()
{
    return kErrorOk;
}

constexpr unsigned int kProcessImageSize = 1500;

} // namespace

void TestCaseManagement::SetSkipConfig(bool skip)
{
    s_skipConfigCheck.store(skip);
}

bool TestCaseManagement::GetSkipConfig() const
{
    return s_skipConfigCheck.load();
}

tPlkError TestCaseManagement::EventCallback(tPlkApiEventType code, const tPlkApiEventArg* arg, void* user)
{
    auto* self = static_cast<TestCaseManagement*>(user);
    return self != nullptr ? self->OnStackEvent(code, arg) : kErrorOk;
}

tPlkError TestCaseManagement::OnStackEvent(tPlkApiEventType code, const tPlkApiEventArg* arg)
{
    // Queued whatever the answer: the stack never waits for the test thread.
    m_queue.Push(Event::Stack(code, arg));
    if (arg == nullptr)
        return kErrorOk;
    return ApiEventAnswer(code, *arg, s_skipConfigCheck.load());
}

tStackInitParam* TestCaseManagement::GetInitParam()
{
    FillStackInitParam(m_initParam, m_runInterfaceName.c_str(), &TestCaseManagement::EventCallback, this,
                       &dummysync);
    return &m_initParam;
}

bool TestCaseManagement::SetupStack()
{
    // The failing step is kept: the error box names it where the driver gives no reason.
    const auto failed = [this](const char* format, tPlkError code) {
        char line[128];
        std::snprintf(line, sizeof(line), format, static_cast<unsigned>(code));
        m_setupFailure = line;
        LogDebug::Log(kLogTcmErr, m_setupFailure);
    };
    m_setupFailure.clear();
    tPlkError ret = m_stack.InitObd(&m_initParam.obdInitParam);
    if (ret != kErrorOk)
    {
        failed("Could not initialize object dictionary (PlkError = 0x%X)", ret);
        return false;
    }
    ret = m_stack.Initialize();
    if (ret != kErrorOk)
    {
        failed("Could not initialize POWERLINK stack (PlkError = 0x%X)", ret);
        m_stack.Exit();
        return false;
    }
    ret = m_stack.Create(GetInitParam());
    if (ret != kErrorOk)
    {
        failed("Could not create POWERLINK stack (PlkError = 0x%X)", ret);
        m_stack.Exit();
        return false;
    }
    if (m_writeMnConfigText)
    {
        // A working folder that takes no file just gets none.
        std::ofstream text(kMnConfigTextFile, std::ios::out | std::ios::trunc);
        if (text.is_open())
            text << m_network.GetConfigurationText() << "\n" << std::flush;
    }
    const std::vector<std::uint8_t>& cdc = m_network.GetConciseDeviceConfiguration();
    ret = m_stack.SetCdcBuffer(cdc.data(), static_cast<std::uint32_t>(cdc.size()));
    if (ret != kErrorOk)
        failed("Could not set CDC buffer (PlkError = 0x%X)", ret);
    else
    {
        ret = m_stack.AllocProcessImage(kProcessImageSize, kProcessImageSize);
        if (ret == kErrorOk)
            return true;
        failed("Failed to allocate ProcessImag (PlkError = 0x0%X", ret);
    }
    WaitonStackFinished();
    m_stack.Destroy();
    m_stack.Exit();
    return false;
}

void TestCaseManagement::WaitonStackFinished()
{
    const tPlkError ret = m_stack.ExecNmtCommand(kNmtEventSwitchOff);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcmMsg, "plk_execNmtCommand(evt = %u) failed, ret = %u",
                      static_cast<unsigned>(kNmtEventSwitchOff), static_cast<unsigned>(ret));
        return;
    }
    int emptySeconds = 0;
    for (;;)
    {
        Event* event = m_queue.Next(1000);
        if (event == nullptr)
        {
            LogDebug::Log(kLogTcmMsg, "No Events ... waiting");
            if (++emptySeconds >= 2)
            {
                LogDebug::Log(kLogTcmMsg, "No Events ... done");
                return;
            }
            continue;
        }
        if (event->kind == EVENT_STACK && event->value == kPlkApiEventNmtStateChange
            && event->apiArg.nmtStateChange.newNmtState == kNmtGsOff)
            LogDebug::Log(kLogTcmMsg, "Found GsOff event while consuming events");
        delete event;
    }
}

void TestCaseManagement::CleanupStack()
{
    WaitonStackFinished();
    tPlkError ret = m_stack.FreeProcessImage();
    if (ret != kErrorOk)
        LogDebug::Log(kLogTcmErr, "Could not free ProcessImage (PlkError = 0x%X)", ret);
    ret = m_stack.Destroy();
    if (ret != kErrorOk)
        LogDebug::Log(kLogTcmErr, "Could not destroy POWERLINK stack (PlkError = 0x%X)", ret);
    m_stack.Exit();
}

} // namespace Quarvel
