/*
 * Checks Settings, which keeps a user name, import and export paths, a network interface, two
 * unsigned times and a flag, loaded from and saved to an XML file with root QuarvelSettings. The
 * fixture points XDG_CONFIG_HOME into its temp folder, so the application data path used as the
 * default for both paths is fresh for each test. Prepared loads a file in which every value
 * differs from the defaults, so a later load shows which values it replaced, kept or reset. A load
 * or save with an empty name uses the file last named. Logged captures the COM error lines written
 * while a call runs.
 */
#include "foundation/settings.h"

#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace
{

using testsupport::ReadText;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
using testsupport::WriteText;

// Wraps child elements in the declaration and root that a saved file has; an empty string gives a
// root with no children.
std::string Document(const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<QuarvelSettings>\n" + children + "</QuarvelSettings>\n";
}

class SettingsTest : public ::testing::Test
{
protected:
    // Ends debug logging after each test, so a test that turned it on leaves nothing behind.
    void TearDown() override { LogDebug::Exit(); }

    // A settings object whose every value differs from the defaults.
    std::unique_ptr<Quarvel::Settings> Prepared()
    {
        // These values (77, 5555, false and eth9) are what later tests expect to survive a
        // rejected or missing field or a bad file.
        WriteText(m_file, Document("<Username>tester</Username><ImportPath>/imp</ImportPath>"
                                   "<ExportPath>/exp</ExportPath><NetworkInterface>eth9</NetworkInterface>"
                                   "<CycleTime>77</CycleTime><PowerDownUpTime>5555</PowerDownUpTime>"
                                   "<SkipDiagnosticNode>false</SkipDiagnosticNode>"));
        // Constructed with an empty name, so the defaults are set first and the loaded file then
        // replaces them.
        auto settings = std::make_unique<Quarvel::Settings>(&m_os, "");
        // EXPECT rather than ASSERT, because googletest's fatal assertions only work in functions
        // returning void.
        EXPECT_TRUE(settings->LoadSettings(m_file));
        return settings;
    }

    // Debug-log lines written while f runs (COM errors, on the console).
    std::string Logged(const std::function<void()>& f)
    {
        LogDebug::ConsoleOutput(true);
        LogDebug::SetFilter("0x1");
        ::testing::internal::CaptureStdout();
        f();
        std::string out = ::testing::internal::GetCapturedStdout();
        // Exit follows the capture so console logging does not outlive the call.
        LogDebug::Exit();
        return out;
    }

    TempFolder m_folder;
    // Members are built in declaration order: the temp folder, then this variable, then m_os. That
    // way m_appData is computed, and its folder created, under the test's own config folder.
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_folder / "config").c_str()};
    Quarvel::OSWrapper m_os;
    const std::string m_appData = m_os.GetAppDataPath();
    const std::string m_file = m_folder / "QuarvelSettings.xml";
};

TEST_F(SettingsTest, MissingFileGivesTheDefaults)
{
    Quarvel::Settings settings(&m_os, "");
    // A missing file fails the load but counts as a first start. The defaults are set, no file is
    // written and GetLoadError stays empty, while the open error is still logged.
    std::string log = Logged([&] { EXPECT_FALSE(settings.LoadSettings(m_file)); });
    EXPECT_EQ(settings.GetUsername(), m_os.GetLoggedinUserName());
    EXPECT_EQ(settings.GetXDDImportPath(), m_appData);
    EXPECT_EQ(settings.GetReportExportPath(), m_appData);
    EXPECT_EQ(settings.GetNetworkInterface(), "");
    EXPECT_EQ(settings.GetCycleTime(), 40u);
    EXPECT_EQ(settings.GetPowerDownUpTime(), 10000u);
    EXPECT_TRUE(settings.GetSkipDiagnosticNode());
    EXPECT_TRUE(settings.skipDiagnosticNode);
    EXPECT_FALSE(std::filesystem::exists(m_file));
    EXPECT_EQ(settings.GetLoadError(), ""); // the first start, no error
    EXPECT_NE(log.find("[COM] [ERR] Could not open file: No such file or directory (" + m_file + "))\n"),
              std::string::npos)
        << log;
}

TEST_F(SettingsTest, SaveWritesTheExactLayoutAndLoadGivesTheValuesBack)
{
    auto saved = Prepared();
    // &, < and > must be saved as entities and read back as plain text.
    saved->SetUsername("Anna & <Bob>");
    saved->SetXDDImportPath("/home/a/xdd");
    saved->SetReportExportPath("");
    saved->SetNetworkInterface("");
    // The largest 32-bit value, 4294967295, must come back unchanged.
    saved->SetCycleTime(4294967295u);
    const std::string target = m_folder / "saved.xml";
    ASSERT_TRUE(saved->SaveSettings(target));
    // The layout is tab-indented, one element per line in fixed order; an empty string is saved as
    // a self-closing element and the flag as false.
    EXPECT_EQ(ReadText(target), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<QuarvelSettings>\n"
                                "\t<Username>Anna &amp; &lt;Bob&gt;</Username>\n"
                                "\t<ImportPath>/home/a/xdd</ImportPath>\n"
                                "\t<ExportPath/>\n"
                                "\t<NetworkInterface/>\n"
                                "\t<CycleTime>4294967295</CycleTime>\n"
                                "\t<PowerDownUpTime>5555</PowerDownUpTime>\n"
                                "\t<SkipDiagnosticNode>false</SkipDiagnosticNode>\n"
                                "</QuarvelSettings>\n");

    Quarvel::Settings loaded(&m_os, "");
    ASSERT_TRUE(loaded.LoadSettings(target));
    EXPECT_EQ(loaded.GetUsername(), "Anna & <Bob>");
    EXPECT_EQ(loaded.GetXDDImportPath(), "/home/a/xdd");
    EXPECT_EQ(loaded.GetReportExportPath(), "");
    EXPECT_EQ(loaded.GetNetworkInterface(), "");
    EXPECT_EQ(loaded.GetCycleTime(), 4294967295u);
    EXPECT_EQ(loaded.GetPowerDownUpTime(), 5555u);
    EXPECT_FALSE(loaded.GetSkipDiagnosticNode());

    // The remembered name is used when none is given.
    loaded.SetNetworkInterface("veth0");
    // An empty name saves to target, the file this object last loaded.
    ASSERT_TRUE(loaded.SaveSettings(""));
    EXPECT_NE(ReadText(target).find("\t<NetworkInterface>veth0</NetworkInterface>\n"), std::string::npos);
}

TEST_F(SettingsTest, OddTextsComeBackUnchanged)
{
    // Text fields are not trimmed: surrounding blanks, blanks only, a tab, non-ASCII bytes and
    // both quote marks come back as saved.
    for (const std::string text : {"  blanks around  ", "   ", "tab\there", "\xC3\xA4 \xC3\xB6", "quote \" and '"})
    {
        SCOPED_TRACE(text);
        Quarvel::Settings saved(&m_os, "");
        saved.SetXDDImportPath(text);
        ASSERT_TRUE(saved.SaveSettings(m_file));
        Quarvel::Settings loaded(&m_os, "");
        ASSERT_TRUE(loaded.LoadSettings(m_file));
        EXPECT_EQ(loaded.GetXDDImportPath(), text);
    }
}

// Each case starts from Prepared, so a value the file leaves out or that is rejected shows as the
// prepared one, not a default, unless the field has its own rule for absence.
TEST_F(SettingsTest, FieldsAreReadByTheirOwnRules)
{
    using Get = std::function<std::string(const Quarvel::Settings&)>;
    const Get cycle = [](const Quarvel::Settings& s) { return std::to_string(s.GetCycleTime()); };
    const Get power = [](const Quarvel::Settings& s) { return std::to_string(s.GetPowerDownUpTime()); };
    const Get skip = [](const Quarvel::Settings& s) { return std::string(s.GetSkipDiagnosticNode() ? "on" : "off"); };
    const Get iface = [](const Quarvel::Settings& s) { return s.GetNetworkInterface(); };
    const Get import = [](const Quarvel::Settings& s) { return s.GetXDDImportPath(); };
    const Get export_ = [](const Quarvel::Settings& s) { return s.GetReportExportPath(); };
    const Get user = [](const Quarvel::Settings& s) { return s.GetUsername(); };
    struct Case
    {
        std::string children;
        Get get;
        std::string expected;
    };
    const std::string appData = m_appData;
    // Times must be plain decimal digits, with surrounding whitespace allowed. Zero, units, signs,
    // empty text and 4294967296 (one past 32 bits) are rejected, and of two CycleTime elements the
    // first counts. The flag is on for 1, yes and true, off for TRUE or " true", and on when
    // absent. A missing NetworkInterface gives "" and missing paths give the app data folder. An
    // empty Username is ignored, but an empty ImportPath is taken.
    const Case cases[] = {
        {"<CycleTime>0</CycleTime>", cycle, "77"},
        {"<CycleTime>40ms</CycleTime>", cycle, "77"},
        {"", cycle, "77"},
        {"<CycleTime> 50 </CycleTime>", cycle, "50"},
        {"<CycleTime>\n\t60\n</CycleTime>", cycle, "60"},
        {"<CycleTime>-1</CycleTime>", cycle, "77"},
        {"<CycleTime>+40</CycleTime>", cycle, "77"},
        {"<CycleTime></CycleTime>", cycle, "77"},
        {"<CycleTime>4294967295</CycleTime>", cycle, "4294967295"},
        {"<CycleTime>4294967296</CycleTime>", cycle, "77"},
        {"<CycleTime>60</CycleTime><CycleTime>70</CycleTime>", cycle, "60"},
        {"<PowerDownUpTime>20000</PowerDownUpTime>", power, "20000"},
        {"<PowerDownUpTime>0</PowerDownUpTime>", power, "5555"},
        {"<SkipDiagnosticNode>TRUE</SkipDiagnosticNode>", skip, "off"},
        {"<SkipDiagnosticNode>1</SkipDiagnosticNode>", skip, "on"},
        {"<SkipDiagnosticNode>yes</SkipDiagnosticNode>", skip, "on"},
        {"<SkipDiagnosticNode>true</SkipDiagnosticNode>", skip, "on"},
        {"<SkipDiagnosticNode> true</SkipDiagnosticNode>", skip, "off"},
        {"", skip, "on"},
        {"", iface, ""},
        {"<NetworkInterface>enp3s0</NetworkInterface>", iface, "enp3s0"},
        {"<ImportPath></ImportPath>", import, ""},
        {"<ImportPath/>", import, ""},
        {"", import, appData},
        {"<ExportPath>/reports</ExportPath>", export_, "/reports"},
        {"", export_, appData},
        {"<Username></Username>", user, "tester"},
        {"", user, "tester"},
        {"<Username>Eva</Username>", user, "Eva"},
        {"<!-- kept as a comment --><Username>Eva</Username>", user, "Eva"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.children);
        auto settings = Prepared();
        // Written after Prepared, so the object holds the prepared values before this load.
        WriteText(m_file, Document(c.children));
        // The empty name rereads m_file, the file Prepared loaded.
        ASSERT_TRUE(settings->LoadSettings(""));
        EXPECT_EQ(c.get(*settings), c.expected);
    }
}

TEST_F(SettingsTest, BadFileFailsLogsAndLosesNothing)
{
    struct Case
    {
        std::string content;
        std::string logged; // after the file name
        std::string reason; // the start of what the user is told
    };
    // A file with only a declaration counts as empty, a missing root or only a comment counts as
    // lacking QuarvelSettings, and malformed XML is reported with its line. The last string has
    // length 37: the 36 characters before the literal's terminator, an embedded NUL among them,
    // plus that terminator. The file therefore holds two zero bytes.
    const Case cases[] = {
        {"", " (is empty)", "the file is empty"},
        {"<?xml version=\"1.0\"?>\n", " (is empty)", "the file is empty"},
        {"<Other><CycleTime>50</CycleTime></Other>", " (no element QuarvelSettings)", "no element QuarvelSettings"},
        {"<!-- only a comment -->", " (no element QuarvelSettings)", "no element QuarvelSettings"},
        {"<QuarvelSettings><CycleTime>50</QuarvelSettings>", " (", "line 1: "},
        {"plain text", " (", "line 1: "},
        {std::string("<QuarvelSettings>\0</QuarvelSettings>", 37), " (", "line 1: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content);
        auto settings = Prepared();
        WriteText(m_file, c.content);
        const std::string log = Logged([&] { EXPECT_FALSE(settings->LoadSettings("")); });
        // The log line gives the file name and then the reason in parentheses; parse errors are
        // only checked up to the opening parenthesis.
        EXPECT_NE(log.find("[COM] [ERR] Could not parse " + m_file + c.logged), std::string::npos) << log;
        // rfind with position 0 can only match at the start, so this checks that the reason is a
        // prefix.
        EXPECT_EQ(settings->GetLoadError().rfind(c.reason, 0), 0u) << settings->GetLoadError();
        // The times, the flag and the interface keep the prepared values, while the user name and
        // both paths are reset to their defaults.
        EXPECT_EQ(settings->GetCycleTime(), 77u);
        EXPECT_EQ(settings->GetPowerDownUpTime(), 5555u);
        EXPECT_FALSE(settings->GetSkipDiagnosticNode());
        EXPECT_EQ(settings->GetNetworkInterface(), "eth9");
        EXPECT_EQ(settings->GetUsername(), m_os.GetLoggedinUserName());
        EXPECT_EQ(settings->GetXDDImportPath(), m_appData);
        EXPECT_EQ(settings->GetReportExportPath(), m_appData);
        // A failed load leaves the file as it was.
        EXPECT_EQ(ReadText(m_file), c.content);
        // A good file read again clears the reason.
        WriteText(m_file, Document(""));
        // A valid empty document loads and clears the reason.
        EXPECT_TRUE(settings->LoadSettings(""));
        EXPECT_EQ(settings->GetLoadError(), "");
    }
}

TEST_F(SettingsTest, UnwritableFileFailsTheSave)
{
    Quarvel::Settings settings(&m_os, "");
    const std::string target = m_folder / "missing/QuarvelSettings.xml";
    const std::string log = Logged([&] { EXPECT_FALSE(settings.SaveSettings(target)); });
    // The error names the target and gives the system's text for the failed open.
    EXPECT_NE(log.find("[COM] [ERR] Could not write " + target + " (No such file or directory)"), std::string::npos)
        << log;
}

// The defaults go through the virtual operations, so a derived class can
// supply its own.
TEST_F(SettingsTest, FailedLoadAppliesDefaultsThroughTheVirtualOperations)
{
    struct Fixed : Quarvel::Settings
    {
        using Settings::Settings;
        // Overriding these three hooks makes a failed load take these values in place of the user
        // and app data defaults.
        void SetDefaultUserName() override { SetUsername("fixed user"); }
        void SetDefaultXDDImportPath() override { SetXDDImportPath("/fixed/in"); }
        void SetDefaultReportExportPath() override { SetReportExportPath("/fixed/out"); }
    };
    // A non-empty name at construction skips the defaults, so the user name stays empty until the
    // failed load calls the overrides.
    Fixed settings(&m_os, "other.xml");
    EXPECT_EQ(settings.GetUsername(), "");   // a named file skips the defaults
    EXPECT_FALSE(settings.LoadSettings(m_folder / "absent.xml"));
    EXPECT_EQ(settings.GetUsername(), "fixed user");
    EXPECT_EQ(settings.GetXDDImportPath(), "/fixed/in");
    EXPECT_EQ(settings.GetReportExportPath(), "/fixed/out");
}

} // namespace
