// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport
{

class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvel-test-XXXXXX").string();
        // Left empty if mkdtemp fails.
        m_path = mkdtemp(&pattern[0]) ? pattern : "";
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Not copyable, so only one object removes a given folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    // Binary and truncating, so the bytes land unchanged, NULs included; the temporary stream
    // closes at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads every byte unchanged; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    // getline drops each '\n', and a last line without one is still kept.
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// Sets or, with nullptr, removes an environment variable for one test.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        // m_had tells an unset variable from an empty one, so the destructor can restore either.
        m_had = old != nullptr;
        m_old = old ? old : "";
        Set(value);
    }
    ~ScopedEnv() { Set(m_had ? m_old.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const char* value)
    {
        if (value)
        {
            // The overwrite flag 1 replaces any existing value.
            setenv(m_name.c_str(), value, 1);
        }
        else
        {
            unsetenv(m_name.c_str());
        }
    }
    std::string m_name;
    bool m_had;
    std::string m_old;
};

} // namespace testsupport
