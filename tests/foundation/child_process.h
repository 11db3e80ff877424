// Starting another program from a test: its output goes to files so that a
// test can read stdout and stderr apart without any risk of a full pipe.
#pragma once

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{

struct Child
{
    pid_t pid = -1;
    std::string outFile;
    std::string errFile;
};

// Starts program with args; stdout and stderr go to <outBase>.out / .err.
inline Child Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outBase)
{
    Child child;
    child.outFile = outBase + ".out";
    child.errFile = outBase + ".err";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
    {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, child.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Exit code of the child, 128 + signal when a signal ended it, -1 on error.
inline int Wait(const Child& child)
{
    int status = 0;
    if (child.pid <= 0 || waitpid(child.pid, &status, 0) != child.pid)
    {
        return -1;
    }
    if (WIFSIGNALED(status))
    {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits, without a fixed sleep, until the file holds text (or the child ended).
inline bool WaitForText(const Child& child, const std::string& path, const std::string& text)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (ReadFile(path).find(text) != std::string::npos)
        {
            return true;
        }
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
        {
            return ReadFile(path).find(text) != std::string::npos;
        }
        usleep(1000);
    }
    return false;
}

} // namespace testsupport
