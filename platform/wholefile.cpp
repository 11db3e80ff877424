#include "platform/wholefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace Quarvel
{
namespace Platform
{

namespace
{

std::mutex s_seamLock;
std::shared_ptr<WholeFileSeam> s_seam;
std::atomic<unsigned> s_temporaries{0};

std::shared_ptr<WholeFileSeam> Seam()
{
    std::lock_guard<std::mutex> guard(s_seamLock);
    return s_seam;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the temporary with the mode a new file gets (the umask applies),
// under a name no other writer of this or another process uses.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporary = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++s_temporaries);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int WriteAll(int fd, const std::string& path, const std::string& content, const WholeFileSeam* seam)
{
    std::size_t written = 0;
    while (written < content.size() || (written == 0 && seam))
    {
        if (seam)
        {
            const int injected = (*seam)(path, written);
            if (injected != 0)
                return injected;
        }
        if (written == content.size())
            break;
        const std::size_t piece = std::min(kWholeFilePiece, content.size() - written);
        const ssize_t done = ::write(fd, content.data() + written, piece);
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<std::size_t>(done);
    }
    return 0;
}

// The rename itself is made lasting: the folder's entry is flushed too. A
// folder that cannot be opened or flushed (some file systems refuse it)
// leaves the file written all the same.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    static_cast<void>(::fsync(fd));
    ::close(fd);
}

bool Failed(std::string* error, int code)
{
    if (error)
        *error = ErrorText(code);
    return false;
}

} // namespace

void SetWholeFileSeam(WholeFileSeam seam)
{
    std::lock_guard<std::mutex> guard(s_seamLock);
    s_seam = seam ? std::make_shared<WholeFileSeam>(std::move(seam)) : nullptr;
}

bool WriteFileWhole(const std::string& given, const std::string& content, std::string* error)
{
    // A link stays a link: the file it names is replaced.
    std::string path = given;
    struct stat status;
    if (::lstat(given.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr), &std::free);
        if (resolved)
            path = resolved.get();
    }
    // Only a file is replaced: a device or a pipe at the path would be
    // removed by the rename, so it is written as it is (it holds no earlier
    // file to keep); a folder is not written at all.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    {
        if (S_ISDIR(status.st_mode))
            return Failed(error, EISDIR);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Failed(error, errno);
        const std::shared_ptr<WholeFileSeam> seam = Seam();
        int code = WriteAll(fd, path, content, seam.get());
        if (::close(fd) != 0 && code == 0)
            code = errno;
        return code == 0 || Failed(error, code);
    }

    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0)
        return Failed(error, errno);

    const std::shared_ptr<WholeFileSeam> seam = Seam();
    int code = WriteAll(fd, path, content, seam.get());
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        code = errno;
    if (code != 0)
    {
        ::unlink(temporary.c_str());
        return Failed(error, code);
    }
    SyncFolder(FolderOf(path));
    return true;
}

} // namespace Platform
} // namespace Quarvel
