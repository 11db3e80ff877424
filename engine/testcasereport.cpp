// The report model and its XML form: built element by element in file order,
// written with tab indentation, and read back value by value.
//
// Import reads the whole file into memory and checks it (size, characters,
// nesting) before the property tree's reader sees it: that reader recurses
// per level and takes any byte, and a report may come from anywhere. Every
// value the import names is required; a missing one ends it with the values
// read so far kept, as the model's fields are filled in file order.
#include "engine/testcasereport.h"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "device/xddmodel.h"
#include "engine/reportinputcheck.h"
#include "foundation/logdebug.h"
#include "foundation/version.h"
#include "platform/paths.h"
#include "platform/wholefile.h"
#include "result/reportxml.h"
#include "result/resulttypes.h"
#include "result/testresultlist.h"

namespace Quarvel
{

namespace pt = boost::property_tree;

namespace
{

// Log level bit passed with every import message in this file; export messages use kLogTcrErr
// instead.
constexpr LogDebug::LogLevel kLogComErr = 0x1;

// Local wall-clock time as year-month-day, a literal T, then hour:minute:second, with no zone.
// Returns an empty string when the time cannot be broken down or formatted; XmlText logs that case
// and writes the empty value.
std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[100];
    if (localtime_r(&now, &local) == nullptr || std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return std::string();
    return buffer;
}

// The whole file as bytes; throws a standard error naming the file.
std::string ReadWholeFile(const std::string& path)
{
    // errno is cleared first so a value left by earlier calls is not reported; if opening fails
    // without setting errno, ENOENT is named instead.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("cannot open file " + path + " (" + Platform::ErrorText(errno ? errno : ENOENT) + ")");
    // The size comes from seeking to the end. tellg gives -1 when that fails, which is refused
    // before any allocation.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw std::runtime_error("cannot read file " + path);
    // The limit is checked before the buffer is allocated, because the whole file is held in
    // memory at once.
    if (static_cast<std::uint64_t>(size) > kMaxReportBytes)
        throw std::runtime_error("file larger than " + std::to_string(kMaxReportBytes) + " bytes: " + path);
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(&text[0], size))
        throw std::runtime_error("cannot read file " + path);
    return text;
}

// The name of the document's first element, for a file that is no report
// (an XDD picked by mistake says ISO15745ProfileContainer).
std::string FirstElementName(const pt::ptree& doc)
{
    // Skips top-level keys that begin with "<xml", the property tree's own keys for attributes,
    // text and comments. Returns the word "missing" when no real element is present.
    for (const auto& child : doc)
        if (child.first.compare(0, 4, "<xml") != 0)
            return child.first;
    return "missing";
}

// A property-tree path such as "ManagingNode.<xmlattr>.cycleTimeInUs" as the
// user knows the file: elements and their attributes.
std::string MissingNodeText(const std::string& path)
{
    // A path with the attribute prefix after a dot is split there: the part before the dot names
    // the element and the rest names the attribute, as in the example above. A path that starts
    // with the prefix is an attribute of the report's root element, because import paths are
    // relative to that root.
    const std::string attribute = "." + XmlAttrPrefix;
    const std::size_t at = path.find(attribute);
    if (at != std::string::npos)
        return "the element " + path.substr(0, at) + " has no attribute " + path.substr(at + attribute.size());
    if (path.compare(0, XmlAttrPrefix.size(), XmlAttrPrefix) == 0)
        return "the element " + XmlRepRoot + " has no attribute " + path.substr(XmlAttrPrefix.size());
    return "the element " + path + " is missing";
}

} // namespace

// A new report starts with the default header file; SetHeaderFile replaces it.
TestCaseReport::TestCaseReport() : headerFile(DefaultHeaderFile()) {}

void TestCaseReport::SetCreatorName(std::string name)
{
    creatorName = std::move(name);
}

ReportDevice ReportDevice::Of(const ProfileBodyDevice& device)
{
    ReportDevice named;
    named.vendorName = device.vendorName;
    named.vendorId = device.vendorID;
    named.productName = device.productName;
    // An empty product ID is shown as "N/A", so the report never carries an empty ID.
    named.productId = device.productID.empty() ? "N/A" : device.productID;
    named.swVersion = device.versionSW;
    named.hwVersion = device.versionHW;
    named.fwVersion = device.versionFW;
    named.serialNumber = "N/A"; // an XDD carries no serial number
    named.xddFileName = device.fileName;
    named.xddFileCreationDate = device.fileCreationDate;
    named.xddFileModificationDate = device.fileModificationDate;
    named.xddFileVersion = device.fileVersion;
    return named;
}

// Compares eleven identity fields. serialNumber is left out, and Of always sets it to "N/A".
bool ReportDevice::SameDevice(const ReportDevice& other) const
{
    const auto compared = [](const ReportDevice& d) {
        return std::tie(d.vendorName, d.vendorId, d.productName, d.productId, d.swVersion, d.hwVersion, d.fwVersion,
                        d.xddFileName, d.xddFileCreationDate, d.xddFileModificationDate, d.xddFileVersion);
    };
    return compared(*this) == compared(other);
}

void TestCaseReport::UpdateDeviceInformation(const ProfileBodyDevice* device)
{
    // Only the ReportDevice part of the report is overwritten; counts, results and times stay.
    // device is dereferenced, so it must not be null.
    static_cast<ReportDevice&>(*this) = ReportDevice::Of(*device);
}

void TestCaseReport::ClearDeviceInformation()
{
    // Resets the device part to a default ReportDevice and leaves the rest of the report as it is.
    static_cast<ReportDevice&>(*this) = ReportDevice();
}

void TestCaseReport::SetCycleTime(std::uint32_t cycleTimeMs)
{
    // The product is computed in 32 bits, so 10 ms becomes 10000 µs. Inputs above 4294967 ms wrap
    // modulo 2^32.
    cycleTimeInUs = XmlDec(static_cast<std::uint32_t>(cycleTimeMs * 1000u));
}

void TestCaseReport::SetResults(TestResultList& list)
{
    // All counters and the tree are reset first, so calling this again replaces the earlier
    // results instead of adding to them.
    resultTree = pt::ptree();
    overallResult = PASSED;
    totalCount = failedCount = passedCount = notSupportedCount = cancelledCount = 0;

    const TestResultListAccess access(list);
    for (const auto& result : list.results)
    {
        // Only the three outcomes listed here are counted. Any other outcome appears only in
        // totalCount, so the total can exceed the sum of these three counts.
        switch (result->result)
        {
        case FAILED: ++failedCount; break;
        case NOT_SUPPORTED: ++notSupportedCount; break;
        case PASSED: ++passedCount; break;
        }
        // Cancellation is read from the state, not the outcome, so a cancelled test is also
        // counted under its result.
        if (result->state == CANCELLED)
            ++cancelledCount;
    }
    totalCount = static_cast<std::int32_t>(list.results.size());
    // Only a failure makes the run FAILED; not-supported or cancelled tests leave it PASSED.
    if (failedCount != 0)
        overallResult = FAILED;
    list.ToXML(resultTree);
}

// notRunCause goes through NotRunCause, so a stopped run gets a cause even when none is given, and
// a whole run loses a stale one.
void TestCaseReport::SetRunCompleteness(std::int32_t enabled, std::int32_t notRun, std::string cause)
{
    enabledCount = enabled;
    notRunCount = notRun;
    notRunCause = NotRunCause(notRun, std::move(cause));
}

std::string TestCaseReport::NotRunCause(std::int32_t notRun, std::string cause)
{
    // Tests that did not run without a known cause: the run was stopped.
    // Older versions wrote that sentence for every run, also a whole one:
    // with every test run it is no cause.
    if (cause.empty())
        return notRun > 0 ? kRunStoppedText : "";
    // For example, with no cause and 3 tests not run, the result is kRunStoppedText. With no cause
    // and 0 not run, it is empty. With kRunStoppedText and 0 not run, it is also empty. Any other
    // cause is kept as given.
    return notRun == 0 && cause == kRunStoppedText ? "" : cause;
}

void TestCaseReport::SetHeaderFile(std::string path)
{
    headerFile = std::move(path);
}

pt::ptree& TestCaseReport::GetResults()
{
    return resultTree;
}

// XmlText runs before anything is written, so an exception while building leaves the file
// untouched and is logged by LogExportError inside the handler.
bool TestCaseReport::ExportXML(std::string path)
{
    try
    {
        std::string error;
        if (Platform::WriteFileWhole(path, XmlText(path), &error))
            return true;
        LogDebug::Log(kLogTcrErr, "Could not export %s (%s)", path.c_str(), error.c_str());
        return false;
    }
    catch (...)
    {
        LogExportError(path);
    }
    return false;
}

bool TestCaseReport::ExportFiles(const std::string& xmlPath, const std::string& htmlPath, TestResultList& list,
                                 std::string* failedPath, std::string* reason)
{
    // built names the file being built when an exception is thrown, so failedPath and the log
    // point at that file.
    std::string built = xmlPath;
    try
    {
        // The XML first: it sets the creation time the page shows.
        std::vector<Platform::WholeFile> files;
        files.push_back({xmlPath, XmlText(xmlPath)});
        built = htmlPath;
        files.push_back({htmlPath, HtmlText(htmlPath, list)});
        std::string failed;
        std::string error;
        // Both texts are complete before this call writes them as a pair; on failure, failed and
        // error come from the writer.
        if (Platform::WriteFilesWhole(files, &error, &failed))
        {
            // The logo is no part of the report: trouble with it is logged.
            try
            {
                CopyLogo(htmlPath);
            }
            catch (...)
            {
                // LogExportError has to be called inside a catch handler because it rethrows the
                // current exception.
                LogExportError(htmlPath);
            }
            return true;
        }
        LogDebug::Log(kLogTcrErr, "Could not export %s (%s); neither file of the report was written", failed.c_str(),
                      error.c_str());
        if (failedPath)
            *failedPath = failed;
        if (reason)
            *reason = error;
        return false;
    }
    catch (const std::exception& e)
    {
        if (reason)
            *reason = e.what();
        LogExportError(built);
    }
    catch (...)
    {
        if (reason)
            *reason = "unknown error";
        LogExportError(built);
    }
    if (failedPath)
        *failedPath = built;
    return false;
}

std::string TestCaseReport::XmlText(const std::string& path)
{
    // Tab indentation with one tab per level, and a utf-8 encoding declaration.
    const auto settings = pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8");
    {
        // Built whole in memory first: the file at the path is replaced only
        // by a complete report.
        std::ostringstream out;
        // The classic locale keeps numbers free of locale-specific grouping or separators.
        out.imbue(std::locale::classic());

        // Sets the report's creation time as a side effect on every call. ExportFiles relies on
        // this when it builds the page after the XML.
        creationDateTime = LocalTimeText();
        if (creationDateTime.empty())
            LogDebug::Log(kLogTcrErr, "Failed to create time value for creation date");

        pt::ptree doc;
        pt::ptree& root = doc.add_child(XmlRepRoot, pt::ptree());

        pt::ptree& device = root.add_child(XmlRepDevice, pt::ptree());
        // add_child creates the element first, so elements appear in this order; the following put
        // calls then add attributes to it.
        device.add_child(XmlRepDeviceVendor, pt::ptree());
        device.put(XmlRepDeviceVendorAttrName, vendorName);
        device.put(XmlRepDeviceVendorAttrID, vendorId);
        device.add_child(XmlRepDeviceProduct, pt::ptree());
        device.put(XmlRepDeviceProductAttrName, productName);
        device.put(XmlRepDeviceProductAttrID, productId);
        device.put(XmlRepDeviceProductAttrSW, swVersion);
        device.put(XmlRepDeviceProductAttrHW, hwVersion);
        device.put(XmlRepDeviceProductAttrFW, fwVersion);
        device.put(XmlRepDeviceProductAttrSerNo, serialNumber);

        root.put(XmlRepXDDAttrFilename, xddFileName);
        root.put(XmlRepXDDAttrFileCreationDate, xddFileCreationDate);
        root.put(XmlRepXDDAttrFileModifyDate, xddFileModificationDate);
        root.put(XmlRepXDDAttrFileVersion, xddFileVersion);

        pt::ptree& environment = root.add_child(XmlRepTestEnvironment, pt::ptree());
        environment.put(XmlRepQuarvelAttrVersion, std::string(QUARVEL_VERSION));
        environment.put(XmlRepPLSpecAttrVersion, std::string(QUARVEL_DS301_VERSION));
        environment.put(XmlRepPLSpecAttrDate, std::string(QUARVEL_DS301_DATE));
        environment.put(XmlRepTSpecAttrVersion, std::string(QUARVEL_TESTPEC_VERSION));
        environment.put(XmlRepTSpecAttrDate, std::string(QUARVEL_TESTPEC_DATE));
        environment.put(XmlRepMNAttrType, std::string(QUARVEL_STACK));
        environment.put(XmlRepMNAttrVersion, std::string(QUARVEL_STACK_VERSION));
        environment.put(XmlRepMNAttrDate, std::string(QUARVEL_STACK_DATE));
        environment.put(XmlRepMNAttrCycletime, cycleTimeInUs);
        // Written only when set; import reads it back with an empty default.
        if (!threadsWithoutRealTimePriority.empty())
            environment.put(XmlRepMNAttrNoRtPriority, threadsWithoutRealTimePriority);

        // ReadRunEnd sets both counts to -1 for a report without run-end data, so re-exporting
        // such a report writes no run-end element either.
        if (enabledCount >= 0 && notRunCount >= 0)
        {
            pt::ptree& runEnd = root.add_child(XmlRepRunEnd, pt::ptree());
            runEnd.put(XmlRepRunEndAttrEnabled, XmlDec(static_cast<std::uint32_t>(enabledCount)));
            runEnd.put(XmlRepRunEndAttrNotRun, XmlDec(static_cast<std::uint32_t>(notRunCount)));
            // A run that went through its list has no cause to name.
            if (!notRunCause.empty())
                runEnd.put(XmlRepRunEndAttrCause, notRunCause);
        }
        // A copy of resultTree is attached; the model keeps its own tree.
        root.add_child(XmlRepTResults, resultTree);

        root.put(XmlAttrCreationDateTime, creationDateTime);
        root.put(XmlAttrCreator, creatorName);
        // Records the path the text is built for, not the file it was read from.
        root.put(XmlAttrFilenname, path);

        // Device texts, the creator and imported values may hold bytes XML
        // cannot carry; the file must stay readable.
        MakeXmlSafe(doc);
        // The document is written only after MakeXmlSafe has rewritten it.
        pt::write_xml(out, doc, settings);
        return out.str();
    }
}

void TestCaseReport::LogExportError(const std::string& path)
{
    try
    {
        // A rethrow with no active exception calls std::terminate, so this must only be called
        // from inside a catch block.
        throw;
    }
    catch (const boost::exception& e)
    {
        LogDebug::Log(kLogTcrErr, "Could not export %s (%s)", path.c_str(), boost::diagnostic_information(e).c_str());
    }
    catch (const std::exception& e) // input/output failures among them
    {
        LogDebug::Log(kLogTcrErr, "%s (%s))", e.what(), path.c_str());
    }
    catch (...)
    {
        LogDebug::Log(kLogTcrErr, "unknown error (%s))", path.c_str());
    }
}

bool TestCaseReport::ImportXML(std::string path, std::string* reason)
{
    const auto refuse = [reason](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    try
    {
        // ReadWholeFile errors, such as a missing or oversized file, reach the std::exception
        // handler and their message becomes the reason.
        const std::string text = ReadWholeFile(path);
        const std::string refused = CheckReportInput(text);
        if (!refused.empty())
        {
            LogDebug::Log(kLogComErr, "Could not import %s (%s)", path.c_str(), refused.c_str());
            return refuse(refused);
        }

        pt::ptree doc;
        std::istringstream in(text);
        // Comments are dropped while parsing, so they never appear in the tree or in a re-export.
        pt::read_xml(in, doc, pt::xml_parser::no_comments);
        if (doc.empty())
        {
            LogDebug::Log(kLogComErr, "Could not parse %s (is empty)", path.c_str());
            return refuse("the file holds no XML element (is empty)");
        }
        // The reason is only set here and the function carries on. get_child below then throws
        // ptree_bad_path, and that handler leaves a non-empty reason unchanged. Without a reason
        // pointer the check is skipped, but the throw still happens.
        if (reason && doc.find(XmlRepRoot) == doc.not_found())
            *reason = "no test report: its root element is " + FirstElementName(doc) + ", not " + XmlRepRoot;

        // Each get below throws ptree_bad_path for a missing value.
        const pt::ptree& root = doc.get_child(XmlRepRoot);
        creationDateTime = root.get<std::string>(XmlAttrCreationDateTime);
        creatorName = root.get<std::string>(XmlAttrCreator);
        fileName = root.get<std::string>(XmlAttrFilenname);

        const pt::ptree& device = root.get_child(XmlRepDevice);
        vendorName = device.get<std::string>(XmlRepDeviceVendorAttrName);
        vendorId = device.get<std::string>(XmlRepDeviceVendorAttrID);
        productName = device.get<std::string>(XmlRepDeviceProductAttrName);
        productId = device.get<std::string>(XmlRepDeviceProductAttrID);
        hwVersion = device.get<std::string>(XmlRepDeviceProductAttrHW);
        swVersion = device.get<std::string>(XmlRepDeviceProductAttrSW);
        fwVersion = device.get<std::string>(XmlRepDeviceProductAttrFW);
        serialNumber = device.get<std::string>(XmlRepDeviceProductAttrSerNo);

        xddFileName = root.get<std::string>(XmlRepXDDAttrFilename);
        xddFileCreationDate = root.get<std::string>(XmlRepXDDAttrFileCreationDate);
        xddFileModificationDate = root.get<std::string>(XmlRepXDDAttrFileModifyDate);
        xddFileVersion = root.get<std::string>(XmlRepXDDAttrFileVersion);

        const pt::ptree& environment = root.get_child(XmlRepTestEnvironment);
        cycleTimeInUs = environment.get<std::string>(XmlRepMNAttrCycletime);
        // The only optional value in the environment: an empty default instead of a throw.
        threadsWithoutRealTimePriority = environment.get<std::string>(XmlRepMNAttrNoRtPriority, "");

        // A refused run-end returns false after the header and device fields have already been
        // replaced; resultTree still holds the earlier results.
        const std::string refusedRunEnd = ReadRunEnd(root);
        if (!refusedRunEnd.empty())
        {
            LogDebug::Log(kLogComErr, "Could not import %s (%s)", path.c_str(), refusedRunEnd.c_str());
            return refuse(refusedRunEnd);
        }

        // Results are copied last, so any earlier failure leaves the previous result tree in
        // place.
        resultTree = root.get_child(XmlRepTResults);
        return true;
    }
    catch (const pt::xml_parser_error& e)
    {
        LogDebug::Log(kLogComErr, "Could not import %s (%s)", path.c_str(), e.message().c_str());
        // The parser's line number and message are both passed to the caller.
        return refuse("not well-formed XML: line " + std::to_string(e.line()) + ": " + e.message());
    }
    catch (const pt::ptree_bad_path& e)
    {
        LogDebug::Log(kLogComErr, "%s", e.what());
        // The root was named above; anything else missing is named here.
        if (reason && reason->empty())
            *reason = MissingNodeText(e.path<pt::ptree::path_type>().dump());
    }
    catch (const std::exception& e)
    {
        LogDebug::Log(kLogComErr, "%s", e.what());
        return refuse(e.what());
    }
    // Reached only after the ptree_bad_path handler.
    return false;
}

std::string TestCaseReport::ReadRunEnd(const pt::ptree& root)
{
    // Both counts are set to -1 and the cause cleared first; -1 means unknown, and XmlText then
    // leaves the run-end element out.
    enabledCount = notRunCount = -1;
    notRunCause.clear();
    const auto element = root.find(XmlRepRunEnd);
    // A missing element is not an error: the counts stay -1.
    if (element == root.not_found())
        return std::string();  // a report from before it was kept
    const pt::ptree& runEnd = element->second;
    // Counts of one run's test list: plain decimals, as written.
    const auto count = [&runEnd](const std::string& path, std::int32_t& value) {
        // At most 6 plain digits, so stoi always fits in 32 bits. For example, "12" gives 12,
        // while "", "-3" or "1234567" give -1 and a message that quotes up to 20 characters of the
        // text.
        const std::string text = runEnd.get<std::string>(path, "");
        const bool digits = !text.empty() && text.size() <= 6
                            && text.find_first_not_of("0123456789") == std::string::npos;
        value = digits ? std::stoi(text) : -1;
        return digits ? std::string()
                      : "the element " + XmlRepRunEnd + " has no count of tests in its attribute "
                            + path.substr(XmlAttrPrefix.size()) + " (\"" + text.substr(0, 20) + "\")";
    };
    std::int32_t enabled = -1;
    std::int32_t notRun = -1;
    std::string refused = count(XmlRepRunEndAttrEnabled, enabled);
    // The not-run count is read only if the enabled count passed, so the message names the first
    // bad attribute.
    if (refused.empty())
        refused = count(XmlRepRunEndAttrNotRun, notRun);
    // For example, enabled 5 with not run 7 is refused.
    if (refused.empty() && notRun > enabled)
        refused = "the element " + XmlRepRunEnd + " names more tests not run (" + std::to_string(notRun)
                  + ") than enabled (" + std::to_string(enabled) + ")";
    if (!refused.empty())
        return refused;
    // The fields are set only when every check has passed; after a refusal both counts stay -1.
    enabledCount = enabled;
    notRunCount = notRun;
    notRunCause = NotRunCause(notRun, runEnd.get<std::string>(XmlRepRunEndAttrCause, ""));
    return std::string();
}

ReportFile TestCaseReport::ReadFile(const std::string& path)
{
    // Read aside: the results of an unsaved run and hand-entered ones must
    // outlive a file that turns out not to be a whole report.
    ReportFile file;
    file.path = path;
    // A fresh report and list are used so that a failed read touches nothing the caller already
    // holds.
    file.report = std::make_shared<TestCaseReport>();
    file.results = std::make_shared<TestResultList>();
    file.read =
        file.report->ImportXML(path, &file.error) && file.results->FromXML(file.report->GetResults(), &file.error);
    if (!file.read)
    {
        // Both objects are released on failure, so Take refuses this file while path and error
        // remain for the caller.
        file.report.reset();
        file.results.reset();
    }
    return file;
}

bool TestCaseReport::Take(ReportFile& file, TestResultList& list)
{
    if (!file.read || !file.report || !file.results)
        return false;
    *this = std::move(*file.report);
    {
        const TestResultListAccess access(list);
        // The swap moves the file's results into the list and the list's old results into
        // file.results; the reset below releases them.
        list.results.swap(file.results->results);
    }
    // The file is marked as taken, so a second Take with the same file returns false.
    file.read = false;
    file.report.reset();
    file.results.reset();
    return true;
}

bool TestCaseReport::ImportResults(const std::string& path, TestResultList& list, std::string* reason)
{
    ReportFile file = ReadFile(path);
    // The reason is filled only when reading failed; Take then returns false for that file.
    if (!file.read && reason)
        *reason = file.error;
    return Take(file, list);
}

} // namespace Quarvel
