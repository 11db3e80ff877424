/*
 * Holds one test case's outcome and turns it into a verdict, an HTML table and report XML. The
 * engine fills `errors` through AddError, then FinishResult derives the verdict from the FATAL
 * descriptions and fixes the state. CancelText supplies the cancel line for both the HTML table
 * and the result table. Derived classes write through WriteResult, which starts with
 * CreateResultNode's base attributes, and read through ReadResult, which runs the base FromXML
 * before the errors and the kept detail element.
 */
#include "result/testcaseresultbase.h"

#include "result/convert.h"
#include "result/reportxml.h"

namespace Quarvel
{

TestCaseResultBase::TestCaseResultBase() = default;
TestCaseResultBase::~TestCaseResultBase() = default;

// The base appends no node and still reports success, so a result type that should appear in a
// report has to write its own node, for example through WriteResult.
bool TestCaseResultBase::ToXML(boost::property_tree::ptree&) const
{
    return true;
}

// The verdict is recomputed from scratch: a FAILED set earlier through SetResult becomes PASSED
// when no description is FATAL. For example, one WARN and one FATAL description give FAILED, and
// WARN alone gives PASSED.
void TestCaseResultBase::FinishResult(TCState finalState)
{
    // CANCELLED takes precedence even over NOT_SUPPORTED; NOT_SUPPORTED otherwise survives
    // regardless of the errors.
    if (finalState == CANCELLED)
        result = FAILED;
    else if (result != NOT_SUPPORTED)
    {
        // Once one FATAL description is found, the `||` short-circuit stops calling GetSeverity
        // for the rest.
        bool fatal = false;
        for (const auto& error : errors)
            for (const auto& description : error->descriptions)
                fatal = fatal || description->GetSeverity() == FATAL;
        result = fatal ? FAILED : PASSED;
    }
    // The state is set last, after the verdict, from the argument and not from the previous state.
    state = finalState;
}

// Every case returns from inside the switch except NONE, and a value outside the listed ones also
// reaches the plain "cancelled" at the end.
std::string TestCaseResultBase::CancelText() const
{
    if (state != CANCELLED)
        return std::string();
    // With detail "cable", USER_ABORT gives "cancelled: user abort: cable"; without detail the
    // text ends after the reason.
    const std::string detail = cancelDetail.empty() ? std::string() : ": " + cancelDetail;
    switch (cancelReason)
    {
    case CancelReason::USER_ABORT: return "cancelled: user abort" + detail;
    case CancelReason::PREPARATION_FAILED: return "cancelled: preparation failed" + detail;
    case CancelReason::INTERNAL_ERROR: return "cancelled: internal error" + detail;
    case CancelReason::NETWORK_INTERFACE: return "cancelled: network interface" + detail;
    case CancelReason::TESTER: return "cancelled: tester" + detail;
    case CancelReason::LINK_DOWN: return "cancelled: link to the device" + detail;
    case CancelReason::FOREIGN_SENDER: return "cancelled: another POWERLINK sender" + detail;
    // Unlike the other reasons, the detail goes in parentheses here, so `detail` with its ": "
    // prefix is not used.
    case CancelReason::DEVICE_LOST:
        return "cancelled: the device does not answer" +
               (cancelDetail.empty() ? std::string() : " (" + cancelDetail + ")");
    case CancelReason::NONE: break;
    }
    // A stored report keeps the state but not the reason.
    return "cancelled";
}

// The search is linear by ID, so repeated calls with the same ID add descriptions to one error.
// The returned pointer stays valid while the result lives, because the vector moves only the
// unique_ptrs and not the errors.
TestError* TestCaseResultBase::AddError(const std::string& id)
{
    for (const auto& error : errors)
        if (error->id == id)
            return error.get();
    errors.push_back(std::make_unique<TestError>(id));
    return errors.back().get();
}

namespace
{

// Texts a stored report may hold; RUNNING is refused, a stored result never runs.
const NamedCode<TCResult> kVerdictTexts[] = {{FAILED, "FAILED"}, {PASSED, "PASSED"}, {NOT_SUPPORTED, "NOT_SUPPORTED"}};
// There is no RUNNING entry, so a stored state of RUNNING fails the lookup in FromXML.
const NamedCode<TCState> kStoredStates[] = {{COMPLETED, "COMPLETED"}, {CANCELLED, "CANCELLED"}, {NOT_STARTED, "NOT_STARTED"}};
// NONE has no entry, which is how a cancelled result without a reason ends up with no reason
// attribute and how an empty text maps to no reason.
const NamedCode<CancelReason> kCancelReasons[] = {{CancelReason::USER_ABORT, "USER_ABORT"},
                                                   {CancelReason::PREPARATION_FAILED, "PREPARATION_FAILED"},
                                                   {CancelReason::INTERNAL_ERROR, "INTERNAL_ERROR"},
                                                   {CancelReason::NETWORK_INTERFACE, "NETWORK_INTERFACE"},
                                                   {CancelReason::DEVICE_LOST, "DEVICE_LOST"},
                                                   {CancelReason::TESTER, "TESTER"},
                                                   {CancelReason::LINK_DOWN, "LINK_DOWN"},
                                                   {CancelReason::FOREIGN_SENDER, "FOREIGN_SENDER"}};

// Unlike kStoredStates, this table includes RUNNING, because a live result can be rendered while
// its test still runs.
const NamedCode<TCState> kStateHtml[] = {
    {NOT_STARTED, "NOT_STARTED"}, {RUNNING, "RUNNING"}, {COMPLETED, "COMPLETED"}, {CANCELLED, "CANCELLED"}};
const NamedCode<TCResult> kVerdictHtml[] = {
    {PASSED, "<span style=\"color:green\">PASSED</span>"},
    {FAILED, "<span style=\"color:red\">FAILED</span>"},
    {NOT_SUPPORTED, "<span style=\"color:blue\">NOT_SUPPORTED</span>"}};

// Streaming a null `const char*` into an ostream is undefined behaviour, so a code with no table
// entry prints as an empty cell instead.
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// The output is, in order: a four-cell header row, a title row, an optional cancel row, an
// optional run-end row, and then each error's own rows.
bool TestCaseResultBase::ToHTML(std::ostream& out, const TestTitleLookup& titleOf) const
{
    // Every free text (name, group, title, cancel text, note) goes through this escaper, while the
    // table markup and the coloured verdict spans are written raw.
    const auto esc = &ErrorDescription::ToHtmlText;
    // The padding keeps the header cells apart also where the style sheet
    // is not applied (the window's report tab shows cells edge to edge).
    out << "<table class=\"conformanceTestResultTable\" cellpadding=\"6\">" << std::endl;
    out << "<tr style=\"font-weight:bold;\" class=\"conformanceTestResultTableHeader\">" << std::endl;
    out << "<td class=\"tableHeaderCell tableHeaderLeftCell\"> Testcase: " << esc(name) << "</td>" << std::endl;
    out << "<td class=\"tableHeaderCell\">Testgroup: " << esc(group) << "</td>" << std::endl;
    out << "<td class=\"tableHeaderCell\">Teststate: " << OrEmpty(TextOf(kStateHtml, state)) << "</td>" << std::endl;
    out << "<td class=\"tableHeaderCell tableHeaderRightCell\">Testresult: " << std::endl;
    out << OrEmpty(TextOf(kVerdictHtml, result)) << std::endl;
    out << "</td>" << std::endl;
    out << "</tr>" << std::endl;
    out << "<tr style=\"font-weight:bold;\" class=\"conformanceTestResultTableHeader\">" << std::endl;
    // Calling an empty std::function throws std::bad_function_call, so an empty `titleOf` is
    // tested first and leaves the cell empty.
    out << "<td class=\"tableHeaderCellBottom\" colspan=\"4\">" << (titleOf ? esc(titleOf(name)) : std::string())
        << "</td>" << std::endl;
    out << "</tr>" << std::endl;
    const std::string cancelled = CancelText();
    if (!cancelled.empty())
    {
        out << "<tr>" << std::endl;
        out << "<td colspan=\"4\" style=\"color:red\">" << esc(cancelled) << "</td>" << std::endl;
        out << "</tr>" << std::endl;
    }
    if (!runEndNote.empty())
    {
        out << "<tr>" << std::endl;
        out << "<td colspan=\"4\" style=\"color:red\">" << esc(runEndNote) << "</td>" << std::endl;
        out << "</tr>" << std::endl;
    }
    for (const auto& error : errors)
        error->ToHTML(out);
    out << "</table>" << std::endl;
    return true;
}

// add_child appends even when a node of the same key already exists, so each result gets a node of
// its own. The returned reference lets WriteResult hang the type element under it.
boost::property_tree::ptree& TestCaseResultBase::CreateResultNode(boost::property_tree::ptree& testResults) const
{
    boost::property_tree::ptree& node = testResults.add_child(XmlRepCTResult, boost::property_tree::ptree());
    node.put(XmlRepCTResultAttrClassName, name);
    node.put(XmlRepCTResultAttrTestGroup, group);
    node.put(XmlRepCTResultAttrReturnCode, Convert::GetString(result));
    node.put(XmlRepCTResultAttrTestState, Convert::GetString(state));
    // Only what a reader can show: a reason belongs to a cancelled result.
    const char* reason = state == CANCELLED ? TextOf(kCancelReasons, cancelReason) : nullptr;
    if (reason)
    {
        node.put(XmlRepCTResultAttrCancelReason, std::string(reason));
        if (!cancelDetail.empty())
            node.put(XmlRepCTResultAttrCancelDetail, cancelDetail);
    }
    // The note is written whatever the state, because it is kept for results that finished with a
    // verdict too.
    if (!runEndNote.empty())
        node.put(XmlRepCTResultAttrRunEndNote, runEndNote);
    return node;
}

// A missing attribute reads as an empty string and then fails its lookup. Name and group are
// already assigned when that makes the call return false.
bool TestCaseResultBase::FromXML(const boost::property_tree::ptree& node)
{
    name = node.get<std::string>(XmlRepCTResultAttrClassName, "");
    group = node.get<std::string>(XmlRepCTResultAttrTestGroup, "");
    const std::string returnCode = node.get<std::string>(XmlRepCTResultAttrReturnCode, "");
    const std::string testState = node.get<std::string>(XmlRepCTResultAttrTestState, "");

    // On success CodeOf writes the matching code into `result`; on failure the method returns
    // false and does not throw.
    if (!CodeOf(kVerdictTexts, returnCode, result))
    {
        LogDebug::Log(kLogTcrErr, "Unknown returnCode %s", returnCode.c_str());
        return false;
    }
    if (!CodeOf(kStoredStates, testState, state))
    {
        LogDebug::Log(kLogTcrErr, "Unknown testState %s", testState.c_str());
        return false;
    }
    // Both optional (older reports); a reason no reader knows is refused
    // rather than shown as another.
    const std::string reason = node.get<std::string>(XmlRepCTResultAttrCancelReason, "");
    // Unlike the verdict and state, an unknown reason throws. TestResultList::FromXML catches
    // ptree_error and reports the result number. An absent reason leaves `cancelReason` unchanged,
    // which is NONE on a fresh object.
    if (!reason.empty() && !CodeOf(kCancelReasons, reason, cancelReason))
        throw boost::property_tree::ptree_bad_data("unknown cancelReason \"" + reason + "\"", reason);
    cancelDetail = node.get<std::string>(XmlRepCTResultAttrCancelDetail, "");
    runEndNote = node.get<std::string>(XmlRepCTResultAttrRunEndNote, "");
    return true;
}

// Errors are written before the detail inside the type element. A result with no errors and
// `alwaysTypeElement` false yields only the attribute node.
bool TestCaseResultBase::WriteResult(boost::property_tree::ptree& testResults, const std::string& typeElement,
                                     const DetailWriter& writeDetail, bool alwaysTypeElement) const
{
    boost::property_tree::ptree& node = CreateResultNode(testResults);
    if (errors.empty() && !alwaysTypeElement)
        return true;

    boost::property_tree::ptree type;
    for (const auto& error : errors)
    {
        boost::property_tree::ptree errorElement;
        error->ToXML(errorElement);
        type.add_child(XmlRepConformanceTestError, errorElement);
    }
    if (writeDetail)
        writeDetail(type);
    node.add_child(typeElement, type);
    return true;
}

// The qualified call skips virtual dispatch, so a derived FromXML that calls ReadResult does not
// recurse into itself. The type element is optional, matching WriteResult, which may omit it.
bool TestCaseResultBase::ReadResult(const boost::property_tree::ptree& node, const std::string& typeElement,
                                    const ErrorFactory& makeError, const std::string& detailElement,
                                    boost::property_tree::ptree* keptDetail)
{
    if (!TestCaseResultBase::FromXML(node))
        return false;
    const auto type = node.find(typeElement);
    if (type == node.not_found())
        return true;

    for (const auto& child : type->second)
    {
        if (child.first == XmlRepConformanceTestError)
        {
            // The factory must return a non-null error, since it is dereferenced. An ID that is
            // missing reaches it as an empty string.
            std::unique_ptr<TestError> error = makeError(child.second.get<std::string>(XmlRepCTEAttrID, ""));
            // A failing error aborts the read; the errors appended before it stay in `errors`.
            if (!error->FromXML(child.second))
                return false;
            errors.push_back(std::move(error));
        }
        else if (keptDetail && !detailElement.empty() && child.first == detailElement)
            *keptDetail = KeepElement(child.second);
    }
    return true;
}

// ptree::empty means no children, and attributes are stored as an `<xmlattr>` child. So a detail
// that was never read back, or held nothing, adds no element and returns false.
bool TestCaseResultBase::WriteKept(boost::property_tree::ptree& typeElement, const std::string& name,
                                   const boost::property_tree::ptree& kept)
{
    if (kept.empty())
        return false;
    typeElement.add_child(name, kept);
    return true;
}

} // namespace Quarvel
