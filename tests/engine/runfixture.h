// A test run on the scripted stack: a scratch working folder holding the MN's
// description, the device description of the simulated device, an engine
// whose test list the test writes, and helpers to run it to its end and read
// what it left.
#pragma once

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "tests/engine/enginetestsupport.h"
#include "tests/engine/fakestack.h"
#include "tests/engine/recordingengine.h"
#include "tests/engine/scriptedtest.h"

namespace enginetest
{

class RunFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_oldCwd = cwd;
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        boost::filesystem::copy_file(MN_XDD, dir.File(Quarvel::kMnDescriptionFile),
                                     boost::filesystem::copy_option::overwrite_if_exists);
        m_enable.clear();
        stack.ClearCalls();
    }
    void TearDown() override
    {
        engine.reset();
        ASSERT_EQ(chdir(m_oldCwd.c_str()), 0);
    }

    // A test case for the list, enabled unless told otherwise.
    ScriptedTest& Add(const std::string& id, bool enabled = true)
    {
        m_pending.push_back(std::make_unique<ScriptedTest>(id));
        ScriptedTest& test = *m_pending.back();
        if (enabled)
            m_enable.push_back(id);
        return test;
    }
    void Build(bool loadDevice = true)
    {
        engine = std::make_unique<RecordingEngine>(
            [this](Quarvel::TestCaseManagement& m) {
                for (auto& test : m_pending)
                    m.AddTestCase(std::move(test));
                m_pending.clear();
            },
            stack);
        engine->SetLogFilePath(dir.Path());
        engine->SetNetworkInterface("veth-unit");
        if (loadDevice)
        {
            ASSERT_TRUE(engine->SetXDDFile(CN_XDD));
        }
        for (const std::string& id : m_enable)
            ASSERT_TRUE(engine->EnableTestCase(id, true));
        engine->ClearNotes();
    }
    bool RunToEnd()
    {
        if (!engine->RunTests())
            return false;
        const bool ended = engine->WaitForRunEnd();
        engine->WaitonTests();
        return ended;
    }
    std::string TestLog() { return ReadFile(dir.File("TestLogging.txt")); }
    bool LogHas(const std::string& line) { return TestLog().find(line) != std::string::npos; }
    Quarvel::TestCaseResultBase* Result(const std::string& id) { return engine->GetTestResult(id); }

    TempDir dir;
    FakeStack stack;
    std::unique_ptr<RecordingEngine> engine;

private:
    std::string m_oldCwd;
    std::vector<std::unique_ptr<ScriptedTest>> m_pending;
    std::vector<std::string> m_enable;
};

} // namespace enginetest
