#include "platform/wholefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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

int CallSeam(const WholeFileSeam* seam, const std::string& path, std::size_t written)
{
    return seam ? (*seam)(path, written) : 0;
}

// Cuts `name` to at most `bytes`, never inside a UTF-8 character: some file
// systems refuse a name that is no valid text.
std::string CutName(const std::string& name, std::size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

int WriteAll(int fd, const std::string& path, const std::string& content, const WholeFileSeam* seam)
{
    std::size_t written = 0;
    while (written < content.size() || (written == 0 && seam))
    {
        const int injected = CallSeam(seam, path, written);
        if (injected != 0)
            return injected;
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

// One file of a set on its way: its folder held open, so that every step
// names the file in it by its name alone (a legal path stays legal however
// long the temporary's name), and its temporary once written.
class Pending
{
public:
    Pending(const std::string& given, const std::string& content) : m_given(given), m_content(content) {}
    ~Pending()
    {
        // A replaced file that could not be put back stays under its
        // second name: never removed.
        if (!m_temporary.empty())
            ::unlinkat(m_folder, m_temporary.c_str(), 0);
        if (m_folder >= 0)
            ::close(m_folder);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    const std::string& Given() const { return m_given; }

    // Writes the temporary (or, for a device or a pipe, nothing yet). 0 or
    // the errno of the step that failed.
    int Write(const WholeFileSeam* seam)
    {
        // A link stays a link: the file it names is replaced.
        m_path = m_given;
        struct stat status;
        if (::lstat(m_given.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        {
            std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(m_given.c_str(), nullptr), &std::free);
            if (resolved)
                m_path = resolved.get();
        }
        m_existed = ::stat(m_path.c_str(), &status) == 0;
        if (m_existed && S_ISDIR(status.st_mode))
            return EISDIR;
        // Only a file is replaced: a device or a pipe at the path would be
        // removed by the rename, so it is written as it is when the set is
        // put in place (it holds no earlier file to keep).
        if (m_existed && !S_ISREG(status.st_mode))
        {
            m_direct = true;
            return 0;
        }

        const std::size_t slash = m_path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
        m_name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
        // A folder one may write in but not list is held by its path alone
        // (then it cannot be flushed).
        m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0 && errno == EACCES)
            m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return errno;
        const long limit = ::fpathconf(m_folder, _PC_NAME_MAX);
        m_nameLimit = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;

        const int fd = CreateBeside(m_temporary);
        if (fd < 0)
            return errno;
        int code = WriteAll(fd, m_path, m_content, seam);
        if (code == 0 && m_existed)
            code = KeepOwnerAndMode(fd, status);
        if (code == 0 && ::fsync(fd) != 0)
            code = errno;
        if (::close(fd) != 0 && code == 0)
            code = errno;
        return code;
    }

    // Puts the written file in place. 0 or the errno of the step that
    // failed; the target is then as it was. `mayUndo`: keep what it
    // replaces, for Undo.
    int PutInPlace(const WholeFileSeam* seam, bool mayUndo)
    {
        if (m_direct)
            return WriteDirect(seam);
        int code = CallSeam(seam, m_path, kWholeFilePutInPlace);
        if (code == 0 && mayUndo && m_existed)
            code = KeepOld();
        if (code == 0 && ::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) != 0)
            code = errno;
        if (code != 0)
        {
            // The target was not replaced: a second name goes, a file moved
            // aside comes back.
            if (m_keptAside)
                Restore();
            else
                DropKept();
            return code;
        }
        m_temporary.clear();
        m_placed = true;
        return 0;
    }

    // Puts back what the file put in place replaced (a device or a pipe
    // written cannot be unwritten).
    void Undo()
    {
        if (!m_placed)
            return;
        if (!m_kept.empty())
            Restore();
        else if (!m_existed)
            ::unlinkat(m_folder, m_name.c_str(), 0);
        m_placed = false;
    }

    // The renames made lasting: the folder's entries are flushed too. A
    // folder that cannot be flushed (some file systems refuse it) leaves the
    // file written all the same.
    void Done()
    {
        DropKept();
        if (m_folder >= 0)
            static_cast<void>(::fsync(m_folder));
    }

private:
    // A name beside the target that no other writer of this or another
    // process uses and that the folder takes whatever the target's length.
    std::string NewName() const
    {
        const std::string suffix = ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++s_temporaries);
        return CutName(m_name, m_nameLimit > suffix.size() ? m_nameLimit - suffix.size() : 0) + suffix;
    }

    // A new file beside the target, with the mode a new file gets (the
    // umask applies).
    int CreateBeside(std::string& name)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            name = NewName();
            const int fd = ::openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                return fd;
            if (errno != EEXIST)
                break;
        }
        const int code = errno;
        name.clear();
        errno = code;
        return -1;
    }

    // The file it replaces keeps its owner and group where the writer may
    // give them, and always its mode: a user's private file must not be
    // replaced by one others may read.
    static int KeepOwnerAndMode(int fd, const struct stat& old)
    {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
        return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
    }

    // A second name for the file being replaced, so that it can be put back.
    // Where the file system has no links it is moved aside instead: the
    // target is then missing until the rename.
    int KeepOld()
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            m_kept = NewName();
            if (::linkat(m_folder, m_name.c_str(), m_folder, m_kept.c_str(), 0) == 0)
                return 0;
            if (errno == EEXIST)
                continue;
            if (::renameat(m_folder, m_name.c_str(), m_folder, m_kept.c_str()) == 0)
            {
                m_keptAside = true;
                return 0;
            }
            break;
        }
        const int code = errno;
        m_kept.clear();
        return code;
    }

    void Restore()
    {
        if (!m_kept.empty() && ::renameat(m_folder, m_kept.c_str(), m_folder, m_name.c_str()) == 0)
            m_kept.clear();
    }

    void DropKept()
    {
        if (!m_kept.empty())
            ::unlinkat(m_folder, m_kept.c_str(), 0);
        m_kept.clear();
    }

    int WriteDirect(const WholeFileSeam* seam)
    {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return errno;
        int code = WriteAll(fd, m_path, m_content, seam);
        if (::close(fd) != 0 && code == 0)
            code = errno;
        return code;
    }

    const std::string m_given;
    const std::string& m_content;
    std::string m_path;  // the link resolved
    std::string m_name;  // in m_folder
    int m_folder = -1;
    std::size_t m_nameLimit = NAME_MAX;
    bool m_existed = false;
    bool m_direct = false;
    bool m_placed = false;
    std::string m_temporary;  // written, not yet in place
    std::string m_kept;       // the replaced file's second name
    bool m_keptAside = false; // ... its only name: moved aside
};

} // namespace

void SetWholeFileSeam(WholeFileSeam seam)
{
    std::lock_guard<std::mutex> guard(s_seamLock);
    s_seam = seam ? std::make_shared<WholeFileSeam>(std::move(seam)) : nullptr;
}

bool WriteFileWhole(const std::string& path, const std::string& content, std::string* error)
{
    return WriteFilesWhole({{path, content}}, error);
}

bool WriteFilesWhole(const std::vector<WholeFile>& files, std::string* error, std::string* failedPath)
{
    const std::shared_ptr<WholeFileSeam> seam = Seam();
    std::vector<std::unique_ptr<Pending>> pending;
    const auto fail = [&](const Pending& file, int code) {
        if (error)
            *error = ErrorText(code);
        if (failedPath)
            *failedPath = file.Given();
        return false;
    };

    // Every file written before any is put in place: a full disk fails here.
    for (const WholeFile& file : files)
    {
        pending.push_back(std::make_unique<Pending>(file.path, file.content));
        const int code = pending.back()->Write(seam.get());
        if (code != 0)
            return fail(*pending.back(), code);
    }
    for (std::size_t i = 0; i < pending.size(); ++i)
    {
        // The last one's failure leaves nothing to undo after it.
        const int code = pending[i]->PutInPlace(seam.get(), i + 1 < pending.size());
        if (code != 0)
        {
            for (std::size_t done = 0; done < i; ++done)
                pending[done]->Undo();
            return fail(*pending[i], code);
        }
    }
    for (auto& file : pending)
        file->Done();
    return true;
}

} // namespace Platform
} // namespace Quarvel
