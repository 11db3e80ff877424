// The window tests' guard rails: a box that nobody answers fails the test
// within seconds, named with its title and text, and is closed; a test
// binary that stops answering is ended with the name of the test it stopped
// in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "modalanswerer.h"

namespace
{

using guitest::ModalAnswerer;

// Shows a message box the way the window does and returns its answer.
int ShowQuestion(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    return box.exec();
}

// A box that no answer was given for is failed and closed within seconds;
// the event loop below it goes on.
TEST(ModalAnswerer, AnUnexpectedBoxFailsTheTestAndIsClosed)
{
    ModalAnswerer user;
    QElapsedTimer open;
    open.start();
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = ShowQuestion("Surprise", "Nobody expected this."),
                            "unexpected box \"Surprise\" saying \"Nobody expected this.\"");
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_GE(open.elapsed(), guitest::modal::kUnexpectedMs);
    EXPECT_LT(open.elapsed(), guitest::modal::kUnexpectedMs + 3000);
    EXPECT_TRUE(user.SeenBoxes().empty());
}

// The same for a box that came once more than answers were given.
TEST(ModalAnswerer, ABoxThatComesTwiceFailsTheSecondTime)
{
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Yes));
    EXPECT_EQ(ShowQuestion("Twice", "first"), QMessageBox::Yes);
    EXPECT_NONFATAL_FAILURE(ShowQuestion("Twice", "second"), "unexpected box \"Twice\" saying \"second\"");
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].text, "first");
}

// An answer that does not close its box (here it does nothing) fails the
// test, and the box is closed.
TEST(ModalAnswerer, ABoxLeftOpenByItsAnswerFailsTheTestAndIsClosed)
{
    ModalAnswerer user;
    user.Then([](QWidget*) {});
    QElapsedTimer open;
    open.start();
    EXPECT_NONFATAL_FAILURE(ShowQuestion("Sticky", "An answer that does not close it."),
                            "the box \"Sticky\" saying \"An answer that does not close it.\" was still open");
    EXPECT_LT(open.elapsed(), guitest::modal::kUnansweredMs + 3000);
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Sticky");
}

// Of two answerers, the older one with an answer left answers; none is
// unexpected while either has one.
TEST(ModalAnswerer, TwoAnswerersShareTheBoxes)
{
    ModalAnswerer outer;
    ModalAnswerer inner;
    inner.Then(ModalAnswerer::Click(QMessageBox::No));
    outer.Then(ModalAnswerer::Click(QMessageBox::Yes));
    EXPECT_EQ(ShowQuestion("One", "to the outer"), QMessageBox::Yes);
    EXPECT_EQ(ShowQuestion("Two", "to the inner"), QMessageBox::No);
    ASSERT_EQ(outer.SeenBoxes().size(), 1u);
    ASSERT_EQ(inner.SeenBoxes().size(), 1u);
    EXPECT_EQ(inner.SeenBoxes()[0].title, "Two");
}

// Without any answerer the safety net of guitestmain.cpp closes the box.
TEST(ModalAnswerer, ABoxWithNoAnswererIsClosedByTheSafetyNet)
{
    QElapsedTimer open;
    open.start();
    EXPECT_NONFATAL_FAILURE(ShowQuestion("Alone", "No answerer lives."),
                            "box \"Alone\" saying \"No answerer lives.\" open");
    EXPECT_GE(open.elapsed(), guitest::modal::kSafetyNetMs);
    EXPECT_LT(open.elapsed(), guitest::modal::kSafetyNetMs + 5000);
}

// A test that stops answering ends the binary, which names it. The death
// test runs this binary again for this test alone, with a deadline of 1 s.
TEST(TestWatchdog, EndsATestThatStopsAnsweringNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("QUARVEL_TEST_DEADLINE_S", "1", 1);
    ::setenv("QUARVEL_TEST_STACKS", "0", 1);
    EXPECT_EXIT(
        {
            // Only the child's standard error is read; its output line would
            // stand in the parent's.
            if (!std::freopen("/dev/null", "w", stdout))
                std::exit(2);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "WATCHDOG.*no progress for [0-9]+ s, still running in TestWatchdog.EndsATestThatStopsAnsweringNamingIt");
    ::unsetenv("QUARVEL_TEST_DEADLINE_S");
    ::unsetenv("QUARVEL_TEST_STACKS");
}

} // namespace
