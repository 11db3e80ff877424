// Test errors: one failure of a test case (an error ID such as
// "E3_2_1_T1_F2") with its owned descriptions. The SDO and object-dictionary
// tests use the variant that also keeps a copy of every failed OD entry.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "result/errordescription.h"
#include "result/failedodentry.h"

namespace Quarvel
{

class TestError
{
public:
    explicit TestError(std::string errorId);
    virtual ~TestError();
    virtual bool ToXML(boost::property_tree::ptree& errorElement) const;
    virtual bool ToHTML(std::ostream& out) const;
    virtual bool FromXML(const boost::property_tree::ptree& errorElement);

    TestError(const TestError&) = delete;
    TestError& operator=(const TestError&) = delete;

    // The error keeps ownership; the caller sets the arguments through the pointer.
    ErrorDescription* Add(Severity severity, const ResultDescriptionFormatString& entry);
    ErrorDescription* Add(Severity severity, ResultDescriptionFormatString&& entry) = delete; // would dangle
    ErrorDescription* Add(Severity severity, std::string description, std::string details);

    const std::string id;
    std::vector<std::unique_ptr<ErrorDescription>> descriptions;
};

// A TestError of `id` and nothing more: what a report's error of a class
// without details of its own is read back as.
inline std::unique_ptr<TestError> MakePlainError(const std::string& id)
{
    return std::make_unique<TestError>(id);
}

class TestErrorWithODEntry : public TestError
{
public:
    explicit TestErrorWithODEntry(std::string errorId);
    ~TestErrorWithODEntry() override;
    bool ToXML(boost::property_tree::ptree& errorElement) const override;
    bool FromXML(const boost::property_tree::ptree& errorElement) override;

    // New description of `entry` with the entry's values as arguments
    // {20} {21} {30} {31} {32} {35}..{40} {12}; a copy of odEntry is kept.
    ErrorDescription* AddOdEntry(const FailedOdEntry& odEntry, Severity severity,
                                 const ResultDescriptionFormatString& entry);
    ErrorDescription* AddOdEntry(const FailedOdEntry& odEntry, Severity severity,
                                 ResultDescriptionFormatString&& entry) = delete; // would dangle

    std::vector<FailedOdEntry> entries;
    boost::property_tree::ptree storedEntryList; // as read from a report
};

// valueToWrite as a hexadecimal number: 0 without hexadecimal digits, the
// largest value when it has more than 64 bits (never throws).
unsigned long long ParseHexSaturating(const std::string& text);

} // namespace Quarvel
