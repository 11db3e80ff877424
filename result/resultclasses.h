// Result classes without protocol data: default, external, SDO transfer and
// generic results. Each writes its type element only when it holds errors
// (an external result always, so that a hand-entered PASSED without errors
// comes back as an external result after an import).
#pragma once

#include <string>
#include <vector>

#include "result/reportxml.h"
#include "result/testcaseresultbase.h"

namespace Quarvel
{

class DefaultResult : public TestCaseResultBase
{
public:
    ~DefaultResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_DEFAULT; }
    bool FromXML(const boost::property_tree::ptree& node) override;
};

class ExternalResult : public TestCaseResultBase
{
public:
    ExternalResult();
    ~ExternalResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_EXTERNAL; }
    bool FromXML(const boost::property_tree::ptree& node) override;
};

class SdoTransferResult : public TestCaseResultBase
{
public:
    ~SdoTransferResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_SDO_TRANSFER; }
    bool FromXML(const boost::property_tree::ptree& node) override;

    // First error with this ID that carries OD entries, created when none has.
    TestErrorWithODEntry* GetAddError(const std::string& id);
    // Always a new error, also when the ID exists (hides the base's AddError).
    TestErrorWithODEntry* AddError(const std::string& id);
};

struct ContextVariable
{
    std::string name;
    std::string value;
};

class GenericResult : public TestCaseResultBase
{
public:
    ~GenericResult() override;
    bool ToXML(boost::property_tree::ptree& testResults) const override;
    std::uint32_t GetType() const override { return RESULT_TYPE_GENERIC; }
    bool FromXML(const boost::property_tree::ptree& node) override;

    void AddContextVariable(std::string name, std::string value);

    std::vector<ContextVariable> contextVariables;
    boost::property_tree::ptree keptContext; // "ErrorContextVariables" as read
};

} // namespace Quarvel
