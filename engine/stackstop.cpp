// The stack's stop under one deadline, and the mark of a stack left behind.
//
// The stop runs on a thread of its own because the stack's exits take locks
// with no deadline of their own (the process data's exits take the data link
// layer's lock, which a frame hook that never returns holds): bounding each
// of them would not bound the next one added. What the stop thread shares
// with the caller lives as long as either of them, so a stop left behind
// that ends at last writes only into its own record.
#include "engine/stackport.h"

#include <condition_variable>
#include <string>
#include <memory>
#include <system_error>
#include <thread>

#include "engine/testcasebase.h"

namespace Quarvel
{

namespace
{

struct StopShare
{
    std::mutex lock;
    std::condition_variable endedCond;
    bool ended = false;
    StackStop result;
};

} // namespace

std::string StackPort::LeftBehind() const
{
    std::lock_guard<std::mutex> guard(m_leftBehindLock);
    return m_leftBehind;
}

void StackPort::MarkLeftBehind(const std::string& why)
{
    std::lock_guard<std::mutex> guard(m_leftBehindLock);
    if (m_leftBehind.empty())
        m_leftBehind = why;
}

std::string StackLeftBehindText(std::chrono::milliseconds limit)
{
    return "the POWERLINK stack did not stop within " + std::to_string(limit.count() / 1000)
           + " s and was left behind";
}

std::string StackThreadsLeftBehindText(int threads)
{
    return (threads == 1 ? std::string("a thread of the POWERLINK stack that a stop left behind by its deadline is")
                         : std::to_string(threads)
                               + " threads of the POWERLINK stack that a stop left behind by their deadline are")
           + " still running (stuck in a frame hook or a handler)";
}

StackStop StopStack(StackPort& stack, bool freeProcessImage, std::chrono::milliseconds limit)
{
    if (!stack.LeftBehind().empty())
        return StackStop{false, kErrorOk, kErrorOk};
    auto share = std::make_shared<StopShare>();
    StackPort* port = &stack;
    ++stack.m_stopsRunning;
    const auto body = [share, port, freeProcessImage] {
        StackStop result;
        if (freeProcessImage)
            result.freed = port->FreeProcessImage();
        result.destroyed = port->Destroy();
        port->Exit();
        std::lock_guard<std::mutex> guard(share->lock);
        share->result = result;
        share->ended = true;
        share->endedCond.notify_all();
        --port->m_stopsRunning;
    };
    std::thread stopper;
    try
    {
        stopper = std::thread(body);
    }
    catch (const std::system_error& error)
    {
        // No thread to bound it with: the stop runs here, as before.
        LogDebug::Log(kLogTcmWrn, "Stack stop without a deadline: no thread for it (%s)", error.what());
        body();
        return share->result;
    }
    bool ended;
    {
        std::unique_lock<std::mutex> lock(share->lock);
        ended = share->endedCond.wait_for(lock, limit, [&share] { return share->ended; });
    }
    if (ended)
    {
        stopper.join();
        return share->result;
    }
    stopper.detach();
    const std::string text = StackLeftBehindText(limit);
    stack.MarkLeftBehind(text);
    LogDebug::Log(kLogTcmErr, "Stack stop: %s; no test can run until Quarvel is restarted", text.c_str());
    return StackStop{false, kErrorOk, kErrorOk};
}

} // namespace Quarvel
