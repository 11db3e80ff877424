// Writing files the user keeps: whole or not at all, and a set of files
// (a report's XML and its page) all or none.
//
// Each text goes to a temporary file beside its target (same folder, so the
// rename cannot cross file systems) and is flushed to the disk. Only when
// every file of the set is written are they renamed over their targets, one
// after the other; should one of those renames fail, the ones already in
// place are put back. Whatever happens before (a full disk, an I/O error),
// every file that was at a path stays as it was; a failure removes the
// temporaries. Only a process that ends in the middle can leave a temporary
// behind, named "<target>.part-<pid>-<n>" (the target's name cut short where
// the whole would pass the folder's name limit), never a cut target; one
// that ends between two renames of a set leaves each file whole, the first
// new beside the second old.
//
// A file that is replaced keeps its mode, and its owner and group where the
// writer may give them (root always; a user the group, when a member of it);
// a new file gets the mode a new file gets (0666 less the umask).
//
// A link at the path stays: the file it names is replaced. A device or a
// pipe at the path is written as it is, never replaced; a folder is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Quarvel
{
namespace Platform
{

// Writes `content` to `path` whole. True when the file at `path` now holds
// exactly `content`. False otherwise, with `error` (when given) saying why
// (the system's text of the error); the file at `path` is then unchanged.
bool WriteFileWhole(const std::string& path, const std::string& content, std::string* error = nullptr);

struct WholeFile
{
    std::string path;
    std::string content;
};

// Writes every file of `files` whole, and all of them or none. True when
// every path holds its content. False otherwise, with `failedPath` (when
// given) the path, as given, of the file that could not be written or put in
// place and `error` why; every path is then as it was.
bool WriteFilesWhole(const std::vector<WholeFile>& files, std::string* error = nullptr,
                     std::string* failedPath = nullptr);

// For tests: called before each piece of a file is written, with the
// target's path and the bytes written so far, and once more with
// kWholeFilePutInPlace before the file is renamed over its target. An errno
// value other than 0 fails the write at that point as the disk would. Empty:
// none.
using WholeFileSeam = std::function<int(const std::string& path, std::size_t written)>;
void SetWholeFileSeam(WholeFileSeam seam);

// The pieces a file is written in (the seam's granularity).
constexpr std::size_t kWholeFilePiece = 16 * 1024;
// The seam's `written` when the file is about to be put in place.
constexpr std::size_t kWholeFilePutInPlace = static_cast<std::size_t>(-1);

} // namespace Platform
} // namespace Quarvel
