// Captures what the debug log writes while a test runs: module TCR unless
// another filter word is given.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "foundation/logdebug.h"

class TcrLogCapture
{
public:
    explicit TcrLogCapture(const char* filter = "0x00300000")
    {
        LogDebug::SetFilter(filter);
        LogDebug::ConsoleOutput(true);
        testing::internal::CaptureStdout();
    }
    ~TcrLogCapture()
    {
        if (!m_taken)
            Take();
    }
    std::string Take()
    {
        m_taken = true;
        std::string text = testing::internal::GetCapturedStdout();
        LogDebug::ConsoleOutput(false);
        LogDebug::SetFilter("0x0");
        return text;
    }

private:
    bool m_taken = false;
};
