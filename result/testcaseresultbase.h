// Result of one test case: verdict, run state and the errors found. The
// seven result classes derive from it; they differ in their detail data and
// in the element that stands for them in the report XML.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "foundation/testtypes.h"
#include "result/resulttypes.h"
#include "result/testerror.h"

namespace Quarvel
{

// Title of a test case by its id (the engine's catalogue); empty for none.
using TestTitleLookup = std::function<std::string(const std::string& testCaseId)>;

// Why the run control cancelled a test. Shown in the result table and the
// page, and kept in the report XML beside the state CANCELLED (a report
// from before it was kept reads back as no known reason).
// The bench's faults (the interface, a device that no longer answers) have
// reasons of their own: they are never the device's verdict nor the
// tester's internal error.
enum class CancelReason
{
    NONE,
    USER_ABORT,
    PREPARATION_FAILED,
    INTERNAL_ERROR,
    NETWORK_INTERFACE,  // the tester's own port: set down, removed, its driver failing
    DEVICE_LOST,
    TESTER,  // the tester itself fell behind (its capture stopped reading)
    LINK_DOWN,  // the carrier lost: the cable, or the device switched off or restarting
    FOREIGN_SENDER  // another station sends frames only the MN may send
};

class TestCaseResultBase
{
public:
    TestCaseResultBase();
    virtual ~TestCaseResultBase();
    // Appends this result's ConformanceTestResult node to the TestResults tree.
    virtual bool ToXML(boost::property_tree::ptree& testResults) const;
    virtual std::uint32_t GetType() const = 0;
    // Reads one ConformanceTestResult node.
    virtual bool FromXML(const boost::property_tree::ptree& node);

    TestCaseResultBase(const TestCaseResultBase&) = delete;
    TestCaseResultBase& operator=(const TestCaseResultBase&) = delete;

    void SetName(const std::string& value) { name = value; }
    void SetGroup(const std::string& value) { group = value; }
    void SetResult(TCResult value) { result = value; }
    void SetState(TCState value) { state = value; }

    // CANCELLED fails; NOT_SUPPORTED stays; else FAILED only on a FATAL description.
    void FinishResult(TCState finalState);
    // The error with this ID, created (as a plain TestError) when there is none.
    TestError* AddError(const std::string& id);
    // "cancelled: user abort" and the like for a result cancelled for a
    // known reason, with `cancelDetail` where there is one ("cancelled:
    // preparation failed: <detail>", "cancelled: network interface:
    // <detail>", "cancelled: the device does not answer (<detail>)",
    // "cancelled: tester: <detail>", "cancelled: link to the device:
    // <detail>", "cancelled: another POWERLINK sender: <detail>");
    // "cancelled" alone without a known reason (a result read from a report);
    // empty for a result that was not cancelled.
    std::string CancelText() const;
    // `titleOf` gives the row under the header; may be empty (no title).
    bool ToHTML(std::ostream& out, const TestTitleLookup& titleOf) const;
    boost::property_tree::ptree& CreateResultNode(boost::property_tree::ptree& testResults) const;

    std::vector<std::unique_ptr<TestError>> errors;
    std::string name;
    std::string group;
    TCResult result = FAILED;
    TCState state = NOT_STARTED;
    CancelReason cancelReason = CancelReason::NONE;
    std::string cancelDetail;  // what failed, in the user's words; may be empty
    // Why the run ended after this test although the test kept its verdict
    // (the device fell silent in the test's own wait for its answer and
    // did not come back): shown in the result table and the page like a
    // cancel reason, and kept in the report XML like it; empty otherwise.
    std::string runEndNote;

protected:
    using DetailWriter = std::function<void(boost::property_tree::ptree& typeElement)>;
    using ErrorFactory = std::function<std::unique_ptr<TestError>(const std::string& id)>;

    // Common write: the result node, and when there are errors (or
    // `alwaysTypeElement`) the type element with the errors, then the detail.
    bool WriteResult(boost::property_tree::ptree& testResults, const std::string& typeElement,
                     const DetailWriter& writeDetail, bool alwaysTypeElement = false) const;
    // Common read: base part, then the first type element's errors; its
    // detail element (when named) is kept whole in `keptDetail`.
    bool ReadResult(const boost::property_tree::ptree& node, const std::string& typeElement,
                    const ErrorFactory& makeError, const std::string& detailElement = std::string(),
                    boost::property_tree::ptree* keptDetail = nullptr);
    // Appends `kept` under `name` when it holds an attribute or a child.
    static bool WriteKept(boost::property_tree::ptree& typeElement, const std::string& name,
                          const boost::property_tree::ptree& kept);
};

} // namespace Quarvel
