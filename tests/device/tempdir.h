// A scratch folder of this test process, removed when the process ends:
// CTest runs test cases in parallel processes, so fixed file names in the
// shared temporary folder would collide.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& ScratchDir()
{
    struct Folder
    {
        std::string path;
        Folder()
        {
            std::string pattern = testing::TempDir() + "quarvel_device_XXXXXX";
            path = mkdtemp(pattern.data()) ? pattern + "/" : testing::TempDir();
        }
        ~Folder()
        {
            std::error_code ec;
            if (path != testing::TempDir())
                std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}
