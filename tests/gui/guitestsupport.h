// Shared pieces of the window tests: an engine with the program's test list,
// results put straight into its list, a stack that accepts everything (so a
// whole run goes through without a network), and a stand-in window that acts on
// the engine's notifications the way the main window will.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/engine/fakestack.h"
#include "tests/foundation/temp_folder.h"
#include "foundation/oswrapper.h"
#include "gui/enginenotificationreceiver.h"
#include "gui/testcasemanagementgui.h"
#include "result/resultclasses.h"
#include "result/testresultlist.h"

namespace guitest
{

// Saves a picture of the widget as `name` in $QUARVEL_SCREENSHOT_DIR when
// that is set; the pictures in doc/ are taken so, under Xvfb.
inline void SaveScreenshot(QWidget& widget, const char* name)
{
    const QByteArray dir = qgetenv("QUARVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    EXPECT_TRUE(widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name)) << name;
}

// The same for a part of the screen, to catch a widget with its popup.
inline void SaveScreenArea(const QRect& area, const char* name)
{
    const QByteArray dir = qgetenv("QUARVEL_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    const QPixmap picture =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(dir) + "/" + name)) << name;
}

// The folder a window test keeps the files in that its window shows (XDDs,
// reports, the settings). While pictures are taken ($QUARVEL_SCREENSHOT_DIR
// set) it is the user's own $HOME/Quarvel, so that the paths the
// pictures show are a user's and no test's temporary folder: made for the
// test and removed after it. A folder of that name that is there already
// is left alone, and the test fails (its pictures would not be the user's).
// Else a fresh temporary folder.
class ShownFolder
{
public:
    ShownFolder()
    {
        const QByteArray pictures = qgetenv("QUARVEL_SCREENSHOT_DIR");
        const QByteArray home = qgetenv("HOME");
        if (!pictures.isEmpty() && !home.isEmpty())
        {
            const std::string own = home.toStdString() + "/Quarvel";
            std::error_code error;
            if (std::filesystem::create_directory(own, error))
            {
                m_path = own;
                return;
            }
            ADD_FAILURE() << own << " is there already or cannot be made (" << error.message()
                          << "): the pictures would show a temporary folder";
        }
        m_temporary = std::make_unique<testsupport::TempFolder>();
        m_path = m_temporary->Path();
    }
    ~ShownFolder()
    {
        if (m_temporary)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ShownFolder(const ShownFolder&) = delete;
    ShownFolder& operator=(const ShownFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::unique_ptr<testsupport::TempFolder> m_temporary;
    std::string m_path;
};

// Runs the event loop until done() holds; false when timeoutMs passed first.
// `each` runs after every round, to add work of the test's own.
inline bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 20000,
                         const std::function<void()>& each = {})
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (each)
            each();
    }
    return true;
}

// Runs the event loop until every call queued to this thread before now has
// been carried out: an engine notification from a worker is such a call, and
// queued calls run in the order they were queued. False after timeoutMs.
inline bool ProcessQueuedCalls(int timeoutMs = 20000)
{
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return ProcessUntil([&reached] { return *reached; }, timeoutMs);
}

// One error description of a result put into the list.
struct Described
{
    std::string error;
    Quarvel::Severity severity;
    std::string description;
    std::string details;
};

// Adds a finished result as a run or an import would.
inline void PutResult(Quarvel::TestCaseManagementGUI& engine, const std::string& id, Quarvel::TCResult verdict,
                      Quarvel::TCState state = Quarvel::COMPLETED, const std::vector<Described>& errors = {},
                      std::uint32_t type = Quarvel::RESULT_TYPE_DEFAULT)
{
    auto result = Quarvel::TestResultList::CreateTestResult(type, id, "Bootup");
    result->SetResult(verdict);
    result->SetState(state);
    for (const Described& entry : errors)
        result->AddError(entry.error)->Add(entry.severity, entry.description, entry.details);
    engine.GetResultList().AddResult(std::move(result));
}

// One row as the dialog hands it over to the bridge.
inline Quarvel::TestResultTableItem Row(const char* id, const char* result, const char* error, const char* severity,
                                        const char* description = "", const char* details = "")
{
    Quarvel::TestResultTableItem item;
    item.testCase = id;
    item.result = result;
    item.error = error;
    item.severity = severity;
    item.description = description;
    item.details = details;
    item.isExternal = true;
    return item;
}

// A row's six texts, to compare rows at once.
inline QStringList Texts(const Quarvel::TestResultTableItem& item)
{
    return {item.testCase, item.result, item.error, item.severity, item.description, item.details};
}

// The item whose tool tip (the tree's id) is `id`, searched depth first.
inline QModelIndex FindByToolTip(const QAbstractItemModel& model, const std::string& id,
                                 const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model.rowCount(parent); ++row)
    {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.data(index, Qt::ToolTipRole).toString().toStdString() == id)
            return index;
        const QModelIndex found = FindByToolTip(model, id, index);
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

// Counts what the bridge forwards; no Qt.
class RecordingReceiver : public Quarvel::EngineNotificationReceiver
{
public:
    void TestResultUpdate(const std::string& text) override { Record("TestResultUpdate", text); }
    void TestCaseConfigUpdate(const std::string& text) override { Record("TestCaseConfigUpdate", text); }
    void TestCaseUpdate(const std::string& text) override { Record("TestCaseUpdate", text); }
    void TestRunStateUpdate(const std::string& text) override { Record("TestRunStateUpdate", text); }
    void UserConfirmationRequest(const std::string& text) override { Record("UserConfirmationRequest", text); }
    void ErrorMessage(const std::string& text) override { Record("ErrorMessage", text); }
    void ReportReady(const std::string& text) override { Record("ReportReady", text); }
    void RunWarning(const std::string& text) override { Record("RunWarning", text); }
    void RunFinished(const std::string& text) override { Record("RunFinished", text); }

    std::vector<std::pair<std::string, std::string>> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    void Record(const char* slot, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.emplace_back(slot, text);
    }

    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_calls;
};

// The program's engine with its 99 test cases, a recording window and a
// test log in a folder of its own.
class EngineTest : public ::testing::Test
{
protected:
    EngineTest() : engine(&os, &receiver)
    {
        engine.SetLogFilePath(logDir.path().toStdString());
    }

    // The simulated device's description, as before any hand entry (a
    // result entered without a device is refused).
    void ReadDevice() { ASSERT_TRUE(engine.SetXDDFile(SIMCN_XDD)); }

    Quarvel::OSWrapper os;
    RecordingReceiver receiver;
    QTemporaryDir logDir;
    Quarvel::TestCaseManagementGUI engine;
};

// The engine tests' scripted stack, accepting everything. Switching off is
// refused, so the end of a run does not wait for the stack's last events.
class QuietStack : public enginetest::FakeStack
{
public:
    QuietStack() { SetResult("ExecNmtCommand:" + std::to_string(static_cast<unsigned>(kNmtEventSwitchOff)), kErrorInvalidOperation); }
};

} // namespace guitest
