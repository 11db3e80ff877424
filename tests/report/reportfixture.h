// A fixed report for the report tests: three results (passed, not supported,
// failed), a device, a creator and a cycle time; a scratch folder; file
// helpers; the golden-file comparison and xmllint.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "../result/logcapture.h"
#include "device/xddmodel.h"
#include "engine/testcasereport.h"
#include "engine/testcatalogue.h"
#include "result/errorcatalogue.h"
#include "result/protocolresults.h"
#include "result/resultclasses.h"
#include "result/testresultlist.h"

namespace reporttest
{

using namespace Quarvel;

// Debug-log modules COM, TCM and TCR: where the report and its workers log.
constexpr const char* kReportLogFilter = "0x00300033";

class ScratchDir
{
public:
    ScratchDir()
    {
        char name[] = "/tmp/quarvel-report-XXXXXX";
        path = mkdtemp(name) ? name : "";
        EXPECT_FALSE(path.empty());
    }
    ~ScratchDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline bool XmlLintAccepts(const std::string& path)
{
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return std::system(("xmllint --noout " + quoted + "' 2>/dev/null").c_str()) == 0;
}

// The folder of the written files and the creation time vary from run to run.
inline std::string Masked(std::string text, const std::string& dir)
{
    for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
        text.replace(at, dir.size(), "@DIR@");
    return std::regex_replace(text, std::regex("creationDateTime=\"[^\"]*\""), "creationDateTime=\"@DATE@\"");
}

// Compares with tests/report/golden/<name>; QUARVEL_UPDATE_GOLDEN=1 rewrites it.
inline void ExpectGolden(const std::string& text, const std::string& name)
{
    const std::string path = std::string(QUARVEL_REPORT_GOLDEN) + "/" + name;
    if (std::getenv("QUARVEL_UPDATE_GOLDEN"))
        WriteFile(path, text);
    EXPECT_EQ(text, ReadFile(path)) << "golden file " << path;
}

// A new result of that class for that test, in the test's catalogue group.
inline std::unique_ptr<TestCaseResultBase> NewResult(std::uint32_t type, const std::string& id)
{
    return TestResultList::CreateTestResult(type, id, FindTestGroup(id));
}

inline void FillFixedList(TestResultList& list)
{
    auto passed = NewResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1");
    passed->FinishResult(COMPLETED);
    list.AddResult(std::move(passed));

    auto notSupported = NewResult(RESULT_TYPE_GENERIC, "Testcase_3_2_6_T1");
    static_cast<GenericResult*>(notSupported.get())->AddContextVariable("SDOServer", "false");
    notSupported->AddError("E3_2_6_T1_F1")
        ->Add(Quarvel::INFO, "SDO server missing", "GeneralFeatures has no SDOServer.");
    notSupported->SetResult(NOT_SUPPORTED);
    notSupported->FinishResult(COMPLETED);
    list.AddResult(std::move(notSupported));

    auto failed = NewResult(RESULT_TYPE_NMT_COMMAND, "Testcase_3_2_7_T2_1");
    NmtStateInfo info;
    info.sentNmtCommand = 0x22;
    info.expectedState = 0x4D;
    info.actualState = 0x5D;
    info.expectedCycles = 5;
    info.actualCycles = 5;
    static_cast<NmtCommandResult*>(failed.get())->AddNMTInfo(info);
    failed->AddError("T3_2_7_T2_F1")->Add(Quarvel::FATAL, ERR_GENERIC)->SetArgument("{62}", "state not reached");
    failed->FinishResult(COMPLETED);
    list.AddResult(std::move(failed));
}

inline ProfileBodyDevice FixedDevice()
{
    ProfileBodyDevice device;
    device.fileName = "00000001_Example_CN.xdd";
    device.fileCreationDate = "2024-01-15";
    device.fileModificationDate = "2024-02-20";
    device.fileVersion = "1.02";
    device.vendorName = "Example Devices";
    device.vendorID = "0x00000001";
    device.productName = "Example CN";
    device.productID = "0x1234";
    device.versionSW = "2.0";
    device.versionHW = "1.1";
    device.versionFW = "3.4";
    return device;
}

// The report as a finished run leaves it.
inline void FillFixedReport(TestCaseReport& report, TestResultList& list)
{
    FillFixedList(list);
    const ProfileBodyDevice device = FixedDevice();
    report.SetCreatorName("Jane Tester");
    report.UpdateDeviceInformation(&device);
    report.SetCycleTime(40);
    report.SetResults(list);
}

// The fixed report stored as an XML file.
inline void WriteFixedReport(const std::string& path)
{
    TestCaseReport report;
    TestResultList list;
    FillFixedReport(report, list);
    ASSERT_TRUE(report.ExportXML(path));
}

} // namespace reporttest
