// The engine's report and import workers, without a run: what they write,
// what they announce, what they refuse while another worker runs, and that
// every worker is joined.
#include <atomic>
#include <condition_variable>
#include <future>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/testcasemanagement.h"
#include "foundation/oswrapper.h"
#include "platform/wholefile.h"
#include "reportfixture.h"
#include "support/smallfilesystem.h"

using namespace reporttest;

namespace
{

class ReportEngine : public TestCaseManagement
{
public:
    ReportEngine() : TestCaseManagement(&m_os, nullptr) { EnableConsoleLog(false); }
    // The workers call this object's hooks: they end before it goes.
    ~ReportEngine() override
    {
        Hold(false);
        WaitonReport();
        WaitonImport();
    }

    // A test may hold a worker in these two, until it lets it go: the report
    // worker is busy in the first, the import worker in the second.
    void OnTestRunStateUpdate(const std::string& text) override
    {
        importBusyAtRunState = IsImportBusy();
        Add("RunState", text);
        WaitForRelease();
    }
    void OnTestResultUpdate(const std::string& text) override
    {
        Add("TestResult", text);
        WaitForRelease();
    }
    void OnErrorMessage(const std::string& text) override { Add("Error", text); }
    void OnReportReady(const std::string& text) override { Add("ReportReady", text); }
    void OnImportReady(const std::string& text) override { Add("ImportReady", text); }

    // What a window setting its actions from the run-state text would see.
    std::atomic<bool> importBusyAtRunState{false};

    // While set, the workers' threads are refused as by a system without threads.
    std::atomic<bool> refuseWorkers{false};
    std::unique_ptr<std::thread> StartWorkerThread(std::function<void()> body) override
    {
        if (refuseWorkers.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread for the worker");
        return TestCaseManagement::StartWorkerThread(std::move(body));
    }

    std::string Notes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string all;
        for (const auto& note : m_notes)
            all += note + "\n";
        m_notes.clear();
        return all;
    }
    void Hold(bool on)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            hold = on;
        }
        m_released.notify_all();
    }
    // Waits until a worker has announced something (and maybe waits in the hook).
    void WaitForNote()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_noted.wait(lock, [this] { return !m_notes.empty(); });
    }

private:
    void WaitForRelease()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_released.wait(lock, [this] { return !hold; });
    }
    void Add(const std::string& hook, const std::string& text)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notes.push_back(hook + ": " + text);
        }
        m_noted.notify_all();
    }

    OSWrapper m_os;
    std::mutex m_lock;
    std::condition_variable m_released;
    std::condition_variable m_noted;
    std::vector<std::string> m_notes;
    bool hold = false;
};

} // namespace

TEST(ReportWorkers, NothingToReport)
{
    ScratchDir dir;
    ReportEngine engine;
    ASSERT_TRUE(engine.GenerateReport(dir / "r"));
    engine.WaitonReport();
    EXPECT_EQ(engine.Notes(), "Error: Generation not possible, no data available.\n");
    EXPECT_FALSE(boost::filesystem::exists(dir / "r.xml"));
    EXPECT_FALSE(engine.WaitonReport());
}

TEST(ReportWorkers, GenerationWritesBothFilesAndTheLogo)
{
    ScratchDir dir;
    ReportEngine engine;
    FillFixedList(engine.GetResultList());
    engine.SetReportUserName("Jane Tester");
    ASSERT_TRUE(engine.GenerateReport(dir / "r"));
    engine.WaitonReport();
    EXPECT_EQ(engine.Notes(), "RunState: Report generation done\nReportReady: " + dir / "r.html\n");
    EXPECT_TRUE(XmlLintAccepts(dir / "r.xml"));
    EXPECT_TRUE(XmlLintAccepts(dir / "r.html"));
    EXPECT_TRUE(boost::filesystem::exists(dir / "Powerlink_Logo.jpg"));
    EXPECT_NE(ReadFile(dir / "r.xml").find("creator=\"Jane Tester\""), std::string::npos);
}

// A report that cannot be written whole is no report: neither of its files
// changes, nothing is left beside them, and the box says which file and why.
TEST(ReportWorkers, AReportIsWrittenBothFilesOrNeitherAndAFailureSaysWhy)
{
    struct Case
    {
        const char* what;
        bool oldFiles;                        // r.xml and r.html are there before
        std::function<void(ScratchDir&)> arrange;
        Platform::WholeFileSeam seam;
        const char* base;                     // the report's base path in the folder
        const char* failed;                   // the file the box names
        const char* reason;
        bool debugLog;                        // the program runs with a debug log
    };
    const auto failAt = [](const char* name, std::size_t when, int code) {
        return [name, when, code](const std::string& path, std::size_t written) {
            return path.size() >= std::strlen(name) && path.compare(path.size() - std::strlen(name), std::string::npos, name) == 0
                           && written == when
                       ? code
                       : 0;
        };
    };
    const Case cases[] = {
        {"the page's name is a folder", true, [](ScratchDir& dir) { boost::filesystem::remove(dir / "r.html");
                                                                     boost::filesystem::create_directory(dir / "r.html"); },
         nullptr, "r", "r.html", "Is a directory", false},
        {"the disk is full at the XML", true, nullptr, failAt("/r.xml", 0, ENOSPC), "r", "r.xml",
         "No space left on device", false},
        {"the disk is full at the page", true, nullptr, failAt("/r.html", 0, ENOSPC), "r", "r.html",
         "No space left on device", false},
        {"the page cannot be put in place", true, nullptr, failAt("/r.html", Platform::kWholeFilePutInPlace, EIO), "r",
         "r.html", "Input/output error", false},
        {"the page cannot be put in place, no earlier report", false, nullptr,
         failAt("/r.html", Platform::kWholeFilePutInPlace, EIO), "r", "r.html", "Input/output error", false},
        {"a folder that is not there", false, nullptr, nullptr, "missing/r", "missing/r.xml",
         "No such file or directory", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.oldFiles)
        {
            WriteFile(dir / "r.xml", "the old XML\n");
            WriteFile(dir / "r.html", "the old page\n");
        }
        if (c.arrange)
            c.arrange(dir);
        std::set<std::string> before;
        for (const auto& entry : boost::filesystem::directory_iterator(dir.path))
            before.insert(entry.path().filename().string());

        ReportEngine engine;
        FillFixedList(engine.GetResultList());
        Platform::SetWholeFileSeam(c.seam);
        std::unique_ptr<TcrLogCapture> capture;
        if (c.debugLog)
            capture = std::make_unique<TcrLogCapture>(kReportLogFilter);
        ASSERT_TRUE(engine.GenerateReport(dir / c.base));
        engine.WaitonReport();
        const std::string log = capture ? capture->Take() : std::string();
        Platform::SetWholeFileSeam(nullptr);

        EXPECT_EQ(engine.Notes(), "RunState: Report generation failed!\n"
                                  "Error: Report generation failed!\n" + dir / c.failed + " could not be written: "
                                      + c.reason + ".\nNeither file of the report was written; files of its name "
                                                   "are as they were."
                                      + (c.debugLog ? "\nPlease check debug logging for details." : "") + "\n");
        if (c.debugLog)
        {
            EXPECT_NE(log.find("Could not export " + dir / c.failed + " (" + c.reason + ")"), std::string::npos) << log;
        }
        if (c.oldFiles)
        {
            EXPECT_EQ(ReadFile(dir / "r.xml"), "the old XML\n");
            if (boost::filesystem::is_regular_file(dir / "r.html"))
            {
                EXPECT_EQ(ReadFile(dir / "r.html"), "the old page\n");
            }
        }
        std::set<std::string> after;
        for (const auto& entry : boost::filesystem::directory_iterator(dir.path))
            after.insert(entry.path().filename().string());
        EXPECT_EQ(after, before);
    }
}

// The same on a file system that really fills up: the XML fits, its page
// does not. Both earlier files stay whole; with room again both are written.
TEST(ReportWorkers, AReportOntoAFullFileSystemLeavesBothEarlierFilesWhole)
{
    // How big the two files are.
    ScratchDir reference;
    std::size_t xmlSize = 0;
    std::size_t htmlSize = 0;
    {
        ReportEngine engine;
        FillFixedList(engine.GetResultList());
        ASSERT_TRUE(engine.GenerateReport(reference / "r"));
        engine.WaitonReport();
        xmlSize = ReadFile(reference / "r.xml").size();
        htmlSize = ReadFile(reference / "r.html").size();
    }
    constexpr std::size_t kPage = 4096;
    const std::size_t xmlPages = (xmlSize + kPage - 1) / kPage;
    ASSERT_GT(htmlSize, 0u);

    testsupport::SmallFileSystem disk(64 * kPage);
    QUARVEL_REQUIRE_SMALL_FILE_SYSTEM(disk);
    WriteFile(disk / "r.xml", "the old XML\n");
    WriteFile(disk / "r.html", "the old page\n");
    ASSERT_TRUE(disk.LeaveFree(xmlPages * kPage)) << disk.Free() << " bytes free";

    ReportEngine engine;
    FillFixedList(engine.GetResultList());
    ASSERT_TRUE(engine.GenerateReport(disk / "r"));
    engine.WaitonReport();
    EXPECT_EQ(engine.Notes(), "RunState: Report generation failed!\n"
                              "Error: Report generation failed!\n" + disk / "r.html" + " could not be written: "
                              "No space left on device.\nNeither file of the report was written; files of its name "
                              "are as they were.\n");
    EXPECT_EQ(ReadFile(disk / "r.xml"), "the old XML\n");
    EXPECT_EQ(ReadFile(disk / "r.html"), "the old page\n");
    std::set<std::string> files;
    for (const auto& entry : boost::filesystem::directory_iterator(disk.Path()))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"filler", "r.html", "r.xml"}));

    disk.RemoveFiller();
    ASSERT_TRUE(engine.GenerateReport(disk / "r"));
    engine.WaitonReport();
    EXPECT_EQ(engine.Notes(), "RunState: Report generation done\nReportReady: " + disk / "r.html\n");
    EXPECT_TRUE(XmlLintAccepts(disk / "r.xml"));
    EXPECT_TRUE(XmlLintAccepts(disk / "r.html"));
}

TEST(ReportWorkers, ImportThenGenerate)
{
    ScratchDir dir;
    WriteFixedReport(dir / "stored.xml");
    ReportEngine engine;
    ASSERT_TRUE(engine.ImportReport(dir / "stored.xml"));
    engine.WaitonImport();
    EXPECT_EQ(engine.Notes(), "TestResult: \nRunState: Import done\nImportReady: " + dir / "stored.xml\n");
    EXPECT_EQ(engine.GetResultList().results.size(), 3u);

    ASSERT_TRUE(engine.GenerateReport(dir / "again"));
    engine.WaitonReport();
    engine.Notes();
    // The imported device data, not an empty device, and the same results.
    const std::string again = ReadFile(dir / "again.xml");
    EXPECT_NE(again.find("<Vendor name=\"Example Devices\""), std::string::npos);
    EXPECT_NE(again.find("className=\"Testcase_3_2_7_T2_1\" testGroup=\"NMT\" returnCode=\"FAILED\""),
              std::string::npos);

    // A failed import keeps the results and says why; the next report is
    // still the imported one.
    WriteFile(dir / "bad.xml", "<Other/>");
    TcrLogCapture capture(kReportLogFilter);
    ASSERT_TRUE(engine.ImportReport(dir / "bad.xml"));
    engine.WaitonImport();
    EXPECT_EQ(engine.Notes(), "RunState: Import failed!\nError: Import failed!\n" + dir / "bad.xml\n"
                              "no test report: its root element is Other, not ResultReport\n"
                              "The current results are kept.\n");
    EXPECT_NE(capture.Take().find("[TCM] [ERR] Import of " + dir / "bad.xml failed!"), std::string::npos);
    EXPECT_EQ(engine.GetResultList().results.size(), 3u);
    EXPECT_TRUE(engine.HasImportedReport());
    ASSERT_TRUE(engine.GenerateReport(dir / "kept"));
    engine.WaitonReport();
    EXPECT_NE(ReadFile(dir / "kept.xml").find("<Vendor name=\"Example Devices\""), std::string::npos);
}

// An empty list never makes a report, whatever came before it: no empty
// report that passes.
TEST(ReportWorkers, EmptyListGivesNoReport)
{
    ScratchDir dir;
    ReportEngine engine;
    // A stored report without results, imported: the list is empty.
    WriteFixedReport(dir / "stored.xml");
    std::string stored = ReadFile(dir / "stored.xml");
    const std::size_t from = stored.find("<TestResults>");
    const std::size_t to = stored.find("</TestResults>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    stored.replace(from, to + 14 - from, "<TestResults/>");
    WriteFile(dir / "none.xml", stored);
    WriteFile(dir / "bad.xml", "<Other/>");
    for (const char* imported : {"none.xml", "bad.xml"})
    {
        SCOPED_TRACE(imported);
        ASSERT_TRUE(engine.ImportReport(dir / imported));
        engine.WaitonImport();
        ASSERT_TRUE(engine.HasImportedReport());
        ASSERT_TRUE(engine.GetResultList().results.empty());
        engine.Notes();
        ASSERT_TRUE(engine.GenerateReport(dir / "r"));
        engine.WaitonReport();
        EXPECT_EQ(engine.Notes(), "Error: Generation not possible, no data available.\n");
        EXPECT_FALSE(boost::filesystem::exists(dir / "r.xml"));
        EXPECT_FALSE(boost::filesystem::exists(dir / "r.html"));
    }
}

// Results of a run (or entered by hand) outlive a file that is no report,
// and stay the run's: the next run does not keep them as imported.
TEST(ReportWorkers, FailedImportKeepsTheResultsOfARun)
{
    ScratchDir dir;
    ReportEngine engine;
    FillFixedList(engine.GetResultList());
    for (const char* content : {"", "<ResultReport creator=\"x\">"})
    {
        WriteFile(dir / "bad.xml", content);
        ASSERT_TRUE(engine.ImportReport(dir / "bad.xml"));
        engine.WaitonImport();
        const std::string notes = engine.Notes();
        EXPECT_EQ(notes.rfind("RunState: Import failed!\nError: Import failed!\n" + dir / "bad.xml\n", 0), 0u) << notes;
        EXPECT_EQ(engine.GetResultList().results.size(), 3u);
        EXPECT_FALSE(engine.HasImportedReport());
        EXPECT_FALSE(engine.importBusyAtRunState);
    }
    // A good one, too, leaves the report to be generated once it says so.
    WriteFixedReport(dir / "good.xml");
    ASSERT_TRUE(engine.ImportReport(dir / "good.xml"));
    engine.WaitonImport();
    EXPECT_FALSE(engine.importBusyAtRunState);
}

// Results not read from a report are those of the device described now: a
// report names that device (or none), never one described before or after,
// and another description discards them first; one that cannot be read
// changes nothing. An imported report keeps the
// device it names until another device's description discards it.
TEST(ReportWorkers, AReportNamesTheDeviceOfItsResults)
{
    ScratchDir dir;
    const std::string deviceA = "<Vendor name=\"Quarvel\" id=\"0x00000123\"/>";
    const std::string deviceB = "<Vendor name=\"Quarvel\" id=\"0x00000456\"/>";
    std::string xdd = ReadFile(SIMCN_XDD);
    const std::size_t at = xdd.find("0x00000123</vendorID>");
    ASSERT_NE(at, std::string::npos);
    WriteFile(dir / "other.xdd", xdd.replace(at, 10, "0x00000456"));
    ReportEngine engine;
    engine.SetLogFilePath(dir / "");
    const auto generate = [&](const std::string& name) {
        EXPECT_TRUE(engine.GenerateReport(dir / name));
        engine.WaitonReport();
        engine.Notes();
        return ReadFile(dir / name + ".xml");
    };

    // With no description read, no device is named.
    FillFixedList(engine.GetResultList());
    EXPECT_FALSE(engine.HasDeviceResults());
    EXPECT_NE(generate("none").find("<Vendor name=\"\" id=\"\"/>"), std::string::npos);

    ASSERT_TRUE(engine.SetXDDFile(SIMCN_XDD));
    EXPECT_TRUE(engine.GetResultList().results.empty());
    engine.Notes();
    FillFixedList(engine.GetResultList());
    ASSERT_TRUE(engine.HasDeviceResults());
    EXPECT_NE(generate("a").find(deviceA), std::string::npos);

    ASSERT_TRUE(engine.SetXDDFile(dir / "other.xdd"));
    EXPECT_EQ(engine.Notes(), "TestResult: \nRunState: Results discarded\n");
    EXPECT_TRUE(engine.GetResultList().results.empty());
    EXPECT_EQ(engine.GetRunState(), RUN_IDLE);
    // Entered now, they are the new device's, whatever the last report named.
    FillFixedList(engine.GetResultList());
    EXPECT_NE(generate("b").find(deviceB), std::string::npos);

    // A description that cannot be read changes nothing: the results stay,
    // and they are still the new device's.
    EXPECT_FALSE(engine.SetXDDFile(dir / "missing.xdd"));
    EXPECT_FALSE(engine.GetResultList().results.empty());
    EXPECT_TRUE(engine.HasDeviceResults());
    EXPECT_NE(generate("kept").find(deviceB), std::string::npos);

    WriteFixedReport(dir / "stored.xml");
    ASSERT_TRUE(engine.ImportReport(dir / "stored.xml"));
    engine.WaitonImport();
    EXPECT_FALSE(engine.HasDeviceResults());
    EXPECT_EQ(engine.GetResultList().results.size(), 3u);
    const std::string imported = generate("imported");
    EXPECT_NE(imported.find("<Vendor name=\"Example Devices\""), std::string::npos);
    EXPECT_EQ(imported.find(deviceB), std::string::npos);
    // Another device's description discards them rather than join them.
    ASSERT_TRUE(engine.SetXDDFile(dir / "other.xdd"));
    EXPECT_FALSE(engine.HasImportedReport());
    EXPECT_TRUE(engine.GetResultList().results.empty());
}

// The report model has no lock: one worker at a time.
TEST(ReportWorkers, OneWorkerAtATime)
{
    ScratchDir dir;
    ReportEngine engine;
    FillFixedList(engine.GetResultList());
    WriteFixedReport(dir / "stored.xml");

    engine.Hold(true);
    ASSERT_TRUE(engine.GenerateReport(dir / "r"));
    engine.WaitForNote();
    EXPECT_FALSE(engine.GenerateReport(dir / "r2"));
    EXPECT_FALSE(engine.ImportReport(dir / "stored.xml"));
    engine.Hold(false);
    engine.WaitonReport();
    engine.Notes();

    engine.Hold(true);
    ASSERT_TRUE(engine.ImportReport(dir / "stored.xml"));
    engine.WaitForNote();
    EXPECT_FALSE(engine.GenerateReport(dir / "r3"));
    EXPECT_FALSE(engine.ImportReport(dir / "stored.xml"));
    EXPECT_FALSE(engine.RunTests());
    engine.Hold(false);
    engine.WaitonImport();
    EXPECT_FALSE(boost::filesystem::exists(dir / "r3.xml"));
}

// Workers nobody waited for, running or finished, are joined when the
// engine goes (the plain engine: its hooks are safe to the end).
TEST(ReportWorkers, EngineJoinsUnwaitedWorkers)
{
    ScratchDir dir;
    OSWrapper os;
    for (int i = 0; i < 20; ++i)
    {
        TestCaseManagement engine(&os, nullptr);
        engine.EnableConsoleLog(false);
        FillFixedList(engine.GetResultList());
        ASSERT_TRUE(engine.GenerateReport(dir / "r"));
        if (i % 2)
        {
            engine.WaitonReport();
            ASSERT_TRUE(engine.ImportReport(dir / "r.xml"));
        }
        if (i % 4 == 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// std::thread throws when the system gives no thread: a worker refused so
// leaves no busy flag and no worker to wait for, the user learns why, and
// the next click is taken.
TEST(ReportWorkers, AWorkerThatCouldNotStartLeavesNothingBusy)
{
    ScratchDir dir;
    WriteFixedReport(dir / "stored.xml");
    ReportEngine engine;
    struct Row
    {
        const char* what;
        std::function<bool()> start;
        std::function<bool()> busy;
    };
    const Row rows[] = {
        {"report import", [&] { return engine.ImportReport(dir / "stored.xml"); },
         [&] { return engine.IsImportBusy(); }},
        {"report generation", [&] { return engine.GenerateReport(dir / "report"); },
         [&] { return engine.IsReportBusy(); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        engine.refuseWorkers = true;
        EXPECT_FALSE(row.start());
        EXPECT_FALSE(row.busy());
        EXPECT_TRUE(engine.WaitonWorkersWithin(0)) << "a refused worker is still counted";
        EXPECT_EQ(engine.Notes(), std::string("Error: The ") + row.what
                                      + " could not be started: the system gave it no thread.\n"
                                        "no thread for the worker: Resource temporarily unavailable\n"
                                        "Please try again.\n");

        engine.refuseWorkers = false;
        ASSERT_TRUE(row.start());
        EXPECT_TRUE(engine.WaitonWorkersWithin(10000));
        EXPECT_FALSE(row.busy());
        engine.Notes();
    }
}
