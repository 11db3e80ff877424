// Captures what the debug log writes while a test runs (CDC and OD lines).
#pragma once

#include "foundation/logdebug.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class LogCapture
{
public:
    LogCapture()
    {
        LogDebug::SetFilter("0x00044000");
        LogDebug::ConsoleOutput(true);
        testing::internal::CaptureStdout();
    }
    ~LogCapture()
    {
        Text();
        LogDebug::ConsoleOutput(false);
    }
    const std::string& Text()
    {
        if (!m_done) {
            m_text = testing::internal::GetCapturedStdout();
            m_done = true;
        }
        return m_text;
    }

private:
    std::string m_text;
    bool m_done = false;
};

// Every expected piece occurs in the text, each after the one before.
inline testing::AssertionResult ContainsInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    std::size_t pos = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, pos);
        if (found == std::string::npos)
            return testing::AssertionFailure() << "missing (in order) \"" << piece << "\" in:\n" << text;
        pos = found + piece.size();
    }
    return testing::AssertionSuccess();
}
