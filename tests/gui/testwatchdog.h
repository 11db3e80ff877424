// Ends a test binary that stops answering, and says where it stopped.
//
// A watchdog thread knows where the program is: in a test, between two
// tests, or past the last one. gtest's listener events tell it; where gtest
// sends none (the child of a death test), it asks gtest for the running test
// itself. Each place has a deadline (QUARVEL_TEST_DEADLINE_S, default
// kDefaultDeadlineS); the whole binary may have one too
// (QUARVEL_TEST_TOTAL_S, none by default), which a CTest case that runs many
// tests sets below its own time-out. Past a deadline the watchdog prints the
// place ("[ WATCHDOG ] ... still running in Suite.Test"), every thread's
// stack where gdb is installed (unless QUARVEL_TEST_STACKS is 0), and ends
// the process with exit code 1, so the failure names the test instead of a
// time-out naming nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace guitest
{

class TestWatchdog : public ::testing::EmptyTestEventListener
{
public:
    static constexpr long kDefaultDeadlineS = 240;

    // Starts the thread and appends the listener to gtest's; call once,
    // after InitGoogleTest.
    static void Install()
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestWatchdog());
    }

    // Call once RUN_ALL_TESTS has returned: from then on the watchdog asks
    // gtest nothing (its objects go at exit) and times the program's end.
    static void ProgramEnded() { Shared().MoveTo("after the last test (the program's end)", true); }

private:
    using Clock = std::chrono::steady_clock;

    // Shared with the thread, which is detached: never freed.
    struct State
    {
        std::mutex lock;
        std::string place = "before the first test";
        Clock::time_point since = Clock::now();
        Clock::time_point started = Clock::now();
        std::chrono::seconds deadline{kDefaultDeadlineS};
        std::chrono::seconds total{0}; // 0: none
        bool events = false;           // gtest's listener events arrive
        bool ended = false;            // RUN_ALL_TESTS has returned

        void MoveTo(const std::string& where, bool programEnd = false)
        {
            std::lock_guard<std::mutex> guard(lock);
            events = true;
            ended = ended || programEnd;
            place = where;
            since = Clock::now();
        }
    };

    static State& Shared()
    {
        static State* const state = new State;
        return *state;
    }

    TestWatchdog()
    {
        State& state = Shared();
        state.deadline = std::chrono::seconds(Seconds("QUARVEL_TEST_DEADLINE_S", kDefaultDeadlineS));
        state.total = std::chrono::seconds(Seconds("QUARVEL_TEST_TOTAL_S", 0));
#ifdef PR_SET_PTRACER
        // gdb, started by the watchdog, may read this process's stacks.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
        std::thread([&state] { Watch(state); }).detach();
    }

    static long Seconds(const char* name, long fallback)
    {
        const char* text = std::getenv(name);
        if (!text || !*text)
            return fallback;
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        return end && *end == '\0' && value > 0 ? value : fallback;
    }

    static std::string Name(const ::testing::TestInfo& info)
    {
        return std::string(info.test_suite_name()) + "." + info.name();
    }

    void OnTestProgramStart(const ::testing::UnitTest&) override { Shared().MoveTo("before the first test"); }
    void OnTestStart(const ::testing::TestInfo& info) override { Shared().MoveTo(Name(info)); }
    void OnTestEnd(const ::testing::TestInfo& info) override { Shared().MoveTo("after " + Name(info)); }

    [[noreturn]] static void Watch(State& state)
    {
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::string place;
            long waited = 0;
            bool overall = false;
            {
                std::lock_guard<std::mutex> guard(state.lock);
                const Clock::time_point now = Clock::now();
                if (!state.events && !state.ended)
                {
                    // No events (a death test's child): the running test.
                    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
                    if (info && Name(*info) != state.place)
                    {
                        state.place = Name(*info);
                        state.since = now;
                    }
                }
                overall = state.total.count() > 0 && now - state.started > state.total;
                if (!overall && now - state.since <= state.deadline)
                    continue;
                place = state.place;
                waited = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::seconds>(now - (overall ? state.started : state.since))
                        .count());
            }
            End(place, waited, overall);
        }
    }

    [[noreturn]] static void End(const std::string& place, long waited, bool overall)
    {
        std::fflush(stdout);
        const std::string line = std::string("[ WATCHDOG ] ")
            + (overall ? "the test binary has run " : "no progress for ") + std::to_string(waited)
            + " s, still running in " + place + ": ending the test binary\n";
        std::fputs(line.c_str(), stdout);
        std::fputs(line.c_str(), stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        const char* wanted = std::getenv("QUARVEL_TEST_STACKS");
        if (!wanted || std::string(wanted) != "0")
        {
            const std::string stacks = "command -v gdb >/dev/null 2>&1 && timeout -k 5 30 gdb -p "
                + std::to_string(getpid())
                + " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 40' 2>/dev/null"
                  " | grep -E '^(Thread|#)'";
            if (std::system(stacks.c_str()) != -1)
                std::fputs(line.c_str(), stdout);
        }
        std::fflush(stdout);
        _exit(1);
    }
};

} // namespace guitest
