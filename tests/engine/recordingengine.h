// The engine with every notification recorded, for tests that follow a run
// or a selection by what the user interface would be told. Its destructor
// ends and joins a run first: the notifications must not reach a half
// destroyed object.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/testcasemanagement.h"
#include "foundation/oswrapper.h"

namespace enginetest
{

class RecordingEngine : public Quarvel::TestCaseManagement
{
public:
    RecordingEngine(const Registration& registration, Quarvel::StackPort& stack)
        : TestCaseManagement(&m_os, registration, stack)
    {
        EnableConsoleLog(false);
    }
    ~RecordingEngine() override
    {
        AbortTests();
        WaitonTests();
    }

    struct Note
    {
        std::string hook;
        std::string text;
        bool runBusy;
        std::int64_t atNs = 0;  // when it came (steady clock, as the engine reads it)
    };
    std::vector<Note> Notes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notes;
    }
    std::vector<std::string> Texts(const std::string& hook) const
    {
        std::vector<std::string> texts;
        for (const Note& note : Notes())
            if (note.hook == hook)
                texts.push_back(note.text);
        return texts;
    }
    void ClearNotes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notes.clear();
    }
    // Waits until the run is no longer busy (the last thing it does).
    bool WaitForRunEnd(int seconds = 60)
    {
        for (int i = 0; i < seconds * 100 && IsRunBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !IsRunBusy();
    }

    bool SkipNonAutomatedTestcases() override { return skipUserTests; }
    void OnTestResultUpdate(const std::string& text) override { Add("TestResult", text); }
    void OnTestCaseConfigUpdate(const std::string& text) override { Add("Config", text); }
    void OnTestCaseUpdate(const std::string& text) override { Add("TestCase", text); }
    void OnTestRunStateUpdate(const std::string& text) override { Add("RunState", text); }
    void OnUserConfirmationRequest(const std::string& text) override
    {
        Add("Confirm", text);
        if (onConfirm)
            onConfirm(text);
    }
    void OnErrorMessage(const std::string& text) override { Add("Error", text); }
    void OnRunWarning(const std::string& text) override { Add("Warning", text); }
    // Kept apart from the notes: it comes after the run-busy flag is cleared.
    void OnRunFinished(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_runFinished.push_back(text);
    }
    std::vector<std::string> RunFinishedTexts() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_runFinished;
    }
    // While set, the run's thread is refused as by a system without threads.
    std::atomic<bool> refuseRunThread{false};
    std::unique_ptr<std::thread> StartRunThread(std::function<void()> body) override
    {
        if (refuseRunThread.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread for the test");
        return TestCaseManagement::StartRunThread(std::move(body));
    }

    bool skipUserTests = true;
    std::function<void(const std::string&)> onConfirm;

    // Flags the report and import workers own, for tests of the refusals.
    using TestCaseManagement::m_importBusy;

private:
    void Add(const std::string& hook, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notes.push_back({hook, text, IsRunBusy(), Quarvel::TestCaseBase::GetTimeInNS()});
    }

    Quarvel::OSWrapper m_os;
    mutable std::mutex m_lock;
    std::vector<Note> m_notes;
    std::vector<std::string> m_runFinished;
};

} // namespace enginetest
