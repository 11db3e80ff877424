// Notifications raised on a worker thread act later, in order, on the GUI
// thread; raised on the GUI thread they act before the raising call returns.
#include <thread>

#include "guitestsupport.h"
#include "standinwindow.h"

namespace
{

using guitest::ProcessUntil;

TEST(NotificationPost, WorkerThreadNotificationsActOnTheGuiThreadInOrder)
{
    guitest::StandInWindow window;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            window.TestCaseUpdate(std::to_string(i));
        window.ErrorMessage("last");
    });
    worker.join();
    // Nothing acted yet: the worker only queued.
    EXPECT_TRUE(window.ActedOn().empty());
    ProcessUntil([&] { return window.ActedOn().size() == 101; });
    ASSERT_EQ(window.ActedOn().size(), 101u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(window.ActedOn()[i].slot, "TestCaseUpdate");
        EXPECT_EQ(window.ActedOn()[i].text, std::to_string(i));
        EXPECT_TRUE(window.ActedOn()[i].onGuiThread);
    }
    EXPECT_EQ(window.ActedOn()[100].slot, "ErrorMessage");
}

TEST(NotificationPost, GuiThreadNotificationActsBeforeTheCallReturns)
{
    guitest::StandInWindow window;
    window.ReportReady("/tmp/r.html");
    ASSERT_EQ(window.ActedOn().size(), 1u);
    EXPECT_EQ(window.ActedOn()[0].text, "/tmp/r.html");
}

TEST(NotificationPost, StatusTextIsTheCurrentTitleWithoutATrailingBlank)
{
    guitest::StandInWindow window;
    Quarvel::OSWrapper os;
    Quarvel::TestCaseManagementGUI engine(&os, &window);
    window.SetEngine(&engine);
    // No test run yet: no current test, no title.
    engine.OnTestCaseUpdate("");
    EXPECT_EQ(window.StatusText(), "");
    engine.OnTestCaseUpdate("step 2");
    EXPECT_EQ(window.StatusText(), " step 2");
}

} // namespace
