// Result classes that also record what the device did on the wire: the NMT
// command check, the PRes fields, and the IdentResponse (only the fields that
// differ from the expected one are reported). A result read back from a
// report keeps its detail element as read and writes it out again unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "result/reportxml.h"
#include "result/testcaseresultbase.h"
#include "stack/common/frame.h"

namespace Quarvel
{

struct NmtStateInfo
{
    std::uint8_t sentNmtCommand = 0;
    std::uint8_t expectedState = 0;    // low byte of the NMT state
    std::uint8_t actualState = 0;
    std::int32_t expectedCycles = 0;   // state change had to happen within
    std::int32_t actualCycles = 0;     // cycles it took
    std::uint32_t errorCode = 0;       // stack error of the NMT request, 0 on success
};

class NmtCommandResult : public TestCaseResultBase
{
public:
    ~NmtCommandResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_NMT_COMMAND; }
    bool FromXML(const boost::property_tree::ptree& node) override;

    void AddNMTInfo(const NmtStateInfo& info) { nmtInfo = info; }

    NmtStateInfo nmtInfo;
    boost::property_tree::ptree keptDetail;
};

struct PResFrameInfo
{
    std::int32_t srcNodeId = 0;
    std::int32_t dstNodeId = 0;
    bool EN = false;
    bool MS = false;
    std::uint8_t messageType = 0;
    std::uint8_t nmtState = 0;
    std::uint8_t priority = 0;
    bool RD = false;
    std::uint8_t RS = 0;
    std::uint16_t size = 0;
};

struct PollResponseInfo
{
    PResFrameInfo received;
    PResFrameInfo expected;
};

class PollResponseResult : public TestCaseResultBase
{
public:
    ~PollResponseResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_POLL_RESPONSE; }
    bool FromXML(const boost::property_tree::ptree& node) override;

    void AddResponseFrames(const PollResponseInfo& info);
    static void FrameToXML(const PResFrameInfo* frame, boost::property_tree::ptree& element);

    std::unique_ptr<PollResponseInfo> frames; // absent until set
    boost::property_tree::ptree keptDetail;
};

class IdentResponseCheckResult : public TestCaseResultBase
{
public:
    IdentResponseCheckResult();
    ~IdentResponseCheckResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_IDENT_RESPONSE_CHECK; }
    bool FromXML(const boost::property_tree::ptree& node) override;

    void AddInfo(const tIdentResponse* received, const tIdentResponse* expected);
    // One "FeatureFlag" child per set bit 0..15, in rising order.
    static boost::property_tree::ptree FeaturesToXML(unsigned int flags);

    tIdentResponse expectedResponse;
    tIdentResponse receivedResponse;
    boost::property_tree::ptree keptDetail;
};

} // namespace Quarvel
