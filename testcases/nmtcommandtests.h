// The NMT command tests: a state command from the MN to the device, then
// StatusResponses until the device reports the commanded state. Two
// families share the pattern: the plain state commands of chapters 3.2.3 to
// 3.2.5 (Testcase_3_2_3_T2, 3_2_4_T3, 3_2_5_T2) and the commands of chapter
// 3.2.7 (Testcase_3_2_7_T2_1 to T5_2), plain and extended.
//
// The hard decision: each family is one class driven by a table row; the
// NMT command check of the base does the sending and counting, the test
// only picks the command, the states and the verdict from the count. A
// feature-flag look-up that fails is an unexpected error, never a pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "result/errorcatalogue.h"

namespace Quarvel
{

struct NmtStateInfo;

// Chapters 3.2.3 to 3.2.5.
struct NmtStateCommandRow
{
    const char* id;
    std::uint8_t mnState; // start states
    std::uint8_t cnState;
    bool enterMsOperational; // the MN goes OPERATIONAL first
    std::uint8_t command;
    std::uint8_t expected;
    const char* requestLine;
    const char* failedLine;
    const char* commandName; // {60}
    const char* fromState;   // {51}
    const char* toState;     // {52}
    const char* f3Cycles;    // {11} of F3
    bool f2NamesState;       // F2 carries {52}
    bool finishSleeps;       // else Finish detaches the hooks
    const ResultDescriptionFormatString* f1;
    const ResultDescriptionFormatString* f2;
    const ResultDescriptionFormatString* f3;
};

extern const NmtStateCommandRow kNmtStartNode;            // Testcase_3_2_3_T2
extern const NmtStateCommandRow kNmtStopNode;             // Testcase_3_2_4_T3
extern const NmtStateCommandRow kNmtEnterPreOperational2; // Testcase_3_2_5_T2

class NmtStateCommandTest : public TestCaseBase
{
public:
    NmtStateCommandTest(const NmtStateCommandRow& row, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;

private:
    const NmtStateCommandRow& m_row;
};

// Chapter 3.2.7: four kinds (T2 NMTStopNode, T3 NMTStopNodeEx, T4
// NMTEnterPreOperational2Ex from STOPPED, T5 NMTEnterPreOperational2 or its
// extended form from OPERATIONAL), each with its own logging.
struct NmtCommandRow
{
    const char* id;
    int kind;             // 2 to 5
    std::uint8_t mnState; // start states
    std::uint8_t cnState;
    std::uint8_t command;
    bool withNodeList; // the one data byte 0x02: node 1
    std::uint8_t expected;
    const char* errorPrefix; // ids are this + "F1" ...
    const char* commandName; // {60}
    const char* fromState;   // {51}
    const char* toState;     // {52}
};

extern const NmtCommandRow kNmtCommandTests[8];

class NmtCommandTest : public TestCaseBase
{
public:
    NmtCommandTest(const NmtCommandRow& row, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;

private:
    void AddError(TestCaseResultBase& result, const char* label, const NmtStateInfo& info, int cycles);

    const NmtCommandRow& m_row;
};

} // namespace Quarvel
