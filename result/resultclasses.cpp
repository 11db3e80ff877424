/*
 * Implements the four plain result classes by handing the base routines WriteResult and ReadResult
 * each type element's name, an optional writer for type-specific content and, for reading, a
 * factory for the errors found. Only ExternalResult passes true as the last writer argument, and
 * only SdoTransferResult reads its errors back as TestErrorWithODEntry.
 */
#include "result/resultclasses.h"

namespace Quarvel
{

namespace
{

const std::string kContextVariables = "ErrorContextVariables";
const std::string kContextVariable = "ErrorContextVariable";

} // namespace

DefaultResult::~DefaultResult() = default;

bool DefaultResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepDefaultTestResult, nullptr);
}

bool DefaultResult::FromXML(const boost::property_tree::ptree& node)
{
    return ReadResult(node, XmlRepDefaultTestResult, MakePlainError);
}

ExternalResult::ExternalResult()
{
    state = COMPLETED;
}

ExternalResult::~ExternalResult() = default;

bool ExternalResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepExternalTestResult, nullptr, true);
}

bool ExternalResult::FromXML(const boost::property_tree::ptree& node)
{
    return ReadResult(node, XmlRepExternalTestResult, MakePlainError);
}

SdoTransferResult::~SdoTransferResult() = default;

bool SdoTransferResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepSDOTransferTestResult, nullptr);
}

bool SdoTransferResult::FromXML(const boost::property_tree::ptree& node)
{
    // Reading errors back as TestErrorWithODEntry lets GetAddError find them after an import;
    // plain errors would be passed over and a second error with the same ID added.
    return ReadResult(node, XmlRepSDOTransferTestResult,
                      [](const std::string& id) { return std::make_unique<TestErrorWithODEntry>(id); });
}

TestErrorWithODEntry* SdoTransferResult::GetAddError(const std::string& id)
{
    // A plain error of the same ID (added through the base) is passed over:
    // the caller needs an error that can hold OD entries.
    for (const auto& error : errors)
        if (error->id == id)
            if (auto* withEntries = dynamic_cast<TestErrorWithODEntry*>(error.get()))
                return withEntries;
    return AddError(id);
}

// The returned pointer stays valid while the error stays in errors, as a growing vector moves the
// unique_ptr, not the error it owns.
TestErrorWithODEntry* SdoTransferResult::AddError(const std::string& id)
{
    auto error = std::make_unique<TestErrorWithODEntry>(id);
    TestErrorWithODEntry* raw = error.get();
    errors.push_back(std::move(error));
    return raw;
}

GenericResult::~GenericResult() = default;

void GenericResult::AddContextVariable(std::string name, std::string value)
{
    contextVariables.push_back({std::move(name), std::move(value)});
}

bool GenericResult::ToXML(boost::property_tree::ptree& testResults) const
{
    return WriteResult(testResults, XmlRepGenericTestResult, [this](boost::property_tree::ptree& type) {
        // When WriteKept returns true, contextVariables are not written; with nothing kept and an
        // empty list, no ErrorContextVariables element is added.
        if (WriteKept(type, kContextVariables, keptContext) || contextVariables.empty())
            return;
        boost::property_tree::ptree list;
        for (const ContextVariable& variable : contextVariables)
        {
            // Each variable becomes one ErrorContextVariable element with name and value
            // attributes, in the order they were added.
            boost::property_tree::ptree element;
            element.put(XmlAttrPrefix + "name", variable.name);
            element.put(XmlAttrPrefix + "value", variable.value);
            list.add_child(kContextVariable, element);
        }
        type.add_child(kContextVariables, list);
    });
}

bool GenericResult::FromXML(const boost::property_tree::ptree& node)
{
    return ReadResult(node, XmlRepGenericTestResult, MakePlainError, kContextVariables, &keptContext);
}

} // namespace Quarvel
