// The test report: who made it and when, the device under test, its XDD, the
// test environment, the verdict counts and a copy of all results, written as
// an XML document and an HTML page and read back from the XML.
//
// The XML goes through a Boost property tree whose children keep the order
// they were added in, so the element and attribute order of the file is the
// order of the calls that build it. The model has no lock of its own: the
// engine lets only one worker (report or import) use it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "foundation/testtypes.h"

namespace Quarvel
{

struct ProfileBodyDevice;
class TestCaseReport;
class TestResultList;

// A stored report read aside, whole or not at all: nothing held changes
// until it is taken (TestCaseReport::Take).
struct ReportFile
{
    std::string path;
    bool read = false;
    std::string error;  // why it was not read
    std::shared_ptr<TestCaseReport> report;
    std::shared_ptr<TestResultList> results;
};

// The device a report's results were obtained with, as the report names it.
struct ReportDevice
{
    std::string vendorName;
    std::string vendorId;
    std::string productName;
    std::string productId;
    std::string swVersion;
    std::string hwVersion;
    std::string fwVersion;
    std::string serialNumber;
    std::string xddFileName;
    std::string xddFileCreationDate;
    std::string xddFileModificationDate;
    std::string xddFileVersion;

    // As the report of a run with this device description names the device.
    static ReportDevice Of(const ProfileBodyDevice& device);
    // Every field a run's report takes from the XDD is equal; the serial
    // number, which no XDD carries, is not compared.
    bool SameDevice(const ReportDevice& other) const;
};

// The device fields are the report's own: what it writes and reads back.
class TestCaseReport : public ReportDevice
{
public:
    TestCaseReport();

    void SetCreatorName(std::string name);
    // Device identity and XDD data of the device under test; must not be null.
    void UpdateDeviceInformation(const ProfileBodyDevice* device);
    // No device: its identity and XDD fields empty, as in a new report.
    void ClearDeviceInformation();
    // The device and XDD fields of the report.
    ReportDevice GetDevice() const { return *this; }
    void SetCycleTime(std::uint32_t cycleTimeMs);
    // How many tests the run had enabled and how many of them got no result
    // (a stopped run), and what ended the run (a cancelled test, the
    // device's silence; empty for a run that went through its list, or
    // kRunStoppedText where tests did not run for no known cause); -1 for
    // both counts when that is not known (a run still going, a report from
    // before the XML kept them). Kept in the XML, so an imported report says
    // it again.
    void SetRunCompleteness(std::int32_t enabled, std::int32_t notRun, std::string cause = std::string());
    static constexpr char kRunStoppedText[] = "the run was stopped";
    // The lab's text file with the seven lines of the page header.
    void SetHeaderFile(std::string path);
    // Counts the verdicts and rebuilds the results tree, under the list's lock.
    void SetResults(TestResultList& list);
    // The content of the TestResults element of the last SetResults or import.
    boost::property_tree::ptree& GetResults();

    // True when the file was written completely; false after a logged failure.
    bool ExportXML(std::string path);
    // The report's two files, both written whole or neither (the logo is
    // copied beside the page after them). True when both were written;
    // false after a logged failure, with the path of the file that could
    // not be written in `failedPath` and why in `reason`.
    bool ExportFiles(const std::string& xmlPath, const std::string& htmlPath, TestResultList& list,
                     std::string* failedPath = nullptr, std::string* reason = nullptr);
    // True when every required value was read; false after a logged failure,
    // with the reason for the user in `reason` when one is given (the line
    // where the parser names one).
    bool ImportXML(std::string path, std::string* reason = nullptr);
    // True when the page was written (also when the logo could not be copied).
    bool ExportHTML(std::string path, TestResultList& list);

    // Reads the stored report at `path` into a report and a list of its own.
    static ReportFile ReadFile(const std::string& path);
    // A file that was read replaces this report's values and the list's
    // results (and is used up); one that was not changes nothing (false).
    bool Take(ReportFile& file, TestResultList& list);
    // Both steps at once. After a failure the report and the list keep what
    // they held and `reason`, when given, says why.
    bool ImportResults(const std::string& path, TestResultList& list, std::string* reason = nullptr);

    static std::string HTMLGenerateTableRow(std::string label, std::string value);
    static std::string HTMLGenerateResultSpan(TCResult result);

    // The seven lines beside the logo are the test lab's to choose: its own
    // in a text file beside the program, else the program's name and empty
    // lines, so that no report shows contact data nobody gave.
    static constexpr char kHeaderFileName[] = "ReportHeader.txt";
    static constexpr std::size_t kHeaderLines = 7;
    static constexpr std::size_t kHeaderLineBytes = 200;  // the header cell is narrow
    // The lab's file beside the program.
    static std::string DefaultHeaderFile();
    // Exactly kHeaderLines raw lines (escaped only on the page). A missing
    // file gives the default lines silently, one that cannot be read gives
    // them with a logged reason; lines after the seventh are dropped and
    // overlong lines cut, both logged.
    static std::vector<std::string> ReadHeaderLines(const std::string& path);

    std::string creatorName;
    std::string creationDateTime;
    std::string fileName;
    std::string cycleTimeInUs;
    // The MN threads that ran without real-time priority ("" when none did):
    // the page then says its timing verdicts are not reliable. Optional in
    // the XML, so that reports without it still import.
    std::string threadsWithoutRealTimePriority;
    TCResult overallResult = PASSED;
    std::int32_t totalCount = 0;
    std::int32_t failedCount = 0;
    std::int32_t passedCount = 0;
    std::int32_t notSupportedCount = 0;
    std::int32_t cancelledCount = 0;  // results in state CANCELLED
    std::int32_t enabledCount = -1;
    std::int32_t notRunCount = -1;
    std::string notRunCause;
    std::string headerFile;
    boost::property_tree::ptree resultTree;

private:
    // The file's text, built whole; throws where it cannot be built.
    std::string XmlText(const std::string& path);
    std::string HtmlText(const std::string& path, TestResultList& list);
    static void CopyLogo(const std::string& pagePath);
    // Logs the error being handled, for both exports alike.
    static void LogExportError(const std::string& path);
    // What the report keeps as the cause of the run's end.
    static std::string NotRunCause(std::int32_t notRun, std::string cause);
    // The run's completeness a report kept (none: -1, as unknown); why it
    // cannot be read, or empty.
    std::string ReadRunEnd(const boost::property_tree::ptree& root);
};

} // namespace Quarvel
