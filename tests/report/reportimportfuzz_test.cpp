// Damaged and hostile reports imported the way the import worker does: a
// clear log line and the results kept, never a crash, a bad memory access
// (this binary runs under AddressSanitizer and UBSan) or a hang (every loop
// is bounded and seeded).
#include <random>

#include "reportfixture.h"

using namespace reporttest;

namespace
{

class ReportImportFuzz : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteFixedReport(dir / "valid.xml");
        valid = ReadFile(dir / "valid.xml");
    }

    // Imports `text`; a refused one must leave a log line and the list and
    // report as they were.
    bool Import(const std::string& text)
    {
        WriteFile(dir / "in.xml", text);
        TestCaseReport report;
        TestResultList list;
        FillFixedList(list);
        TcrLogCapture capture(kReportLogFilter);
        const bool ok = report.ImportResults(dir / "in.xml", list);
        const std::string log = capture.Take();
        if (!ok)
        {
            EXPECT_EQ(list.results.size(), 3u); // what it held before
            EXPECT_EQ(report.creatorName, "");
            EXPECT_NE(log.find("[ERR] "), std::string::npos);
        }
        // Whatever was accepted can be written again.
        report.SetResults(list);
        EXPECT_TRUE(report.ExportXML(dir / "out.xml"));
        return ok;
    }

    ScratchDir dir;
    std::string valid;
};

} // namespace

TEST_F(ReportImportFuzz, HostileDocuments)
{
    EXPECT_TRUE(Import(valid));

    std::string deep = "<ResultReport>";
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    std::string wide = valid;
    wide.replace(wide.find("Example Devices"), 15, std::string(20 * 1024 * 1024, 'v'));
    std::string binary(4096, '\0');
    std::mt19937 random(21);
    for (char& c : binary)
        c = static_cast<char>(random());

    const std::string hostile[] = {
        "not xml at all",
        binary,
        "<Other creationDateTime=\"x\" creator=\"y\" filename=\"z\"/>",
        deep,
        wide,
        "<ResultReport creator=\"" + std::string(3 * 1024 * 1024, 'x'),
        valid.substr(0, 200) + "\xFF\xFE" + valid.substr(200),
        "<!DOCTYPE r [" + std::string(100000, '[') + "]><r/>",
        "<ResultReport><TestResults>" + std::string(100000, '<'),
    };
    for (const std::string& text : hostile)
        EXPECT_FALSE(Import(text)) << text.substr(0, 60);
}

TEST_F(ReportImportFuzz, TruncatedAndMutatedReports)
{
    // Only the line feed after the closing root tag may go.
    for (std::size_t cut = 0; cut < valid.size(); cut += 7)
        EXPECT_EQ(Import(valid.substr(0, cut)), cut + 1 >= valid.size()) << cut;

    std::mt19937 random(20261214);
    const char alphabet[] = "<>/=\"'&;![]?-x0\n\t \xC3\xFF";
    for (int round = 0; round < 400; ++round)
    {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e)
        {
            const std::size_t at = random() % text.size();
            switch (random() % 3)
            {
            case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + random() % 32); break;
            default: text.insert(at, text.substr(random() % text.size(), random() % 96)); break;
            }
        }
        Import(text);
    }
}
