// Writing a file the user keeps: whole or not at all.
//
// The text goes to a temporary file beside the target (same folder, so the
// rename cannot cross file systems), is flushed to the disk, and only then
// renamed over the target. Whatever happens before the rename (a full disk,
// an I/O error, the process ending), the file that was at the path stays as
// it was; a failure removes the temporary. Only a process that ends between
// the temporary's creation and its rename can leave the temporary behind,
// named "<target>.part-<pid>-<n>", never a cut target.
//
// A link at the path stays: the file it names is replaced. A device or a
// pipe at the path is written as it is, never replaced; a folder is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Quarvel
{
namespace Platform
{

// Writes `content` to `path` whole. True when the file at `path` now holds
// exactly `content`. False otherwise, with `error` (when given) saying why
// (the system's text of the error); the file at `path` is then unchanged.
bool WriteFileWhole(const std::string& path, const std::string& content, std::string* error = nullptr);

// For tests: called before each piece of a file is written, with the
// target's path and the bytes written so far. An errno value other than 0
// fails the write at that point as the disk would. Empty: none.
using WholeFileSeam = std::function<int(const std::string& path, std::size_t written)>;
void SetWholeFileSeam(WholeFileSeam seam);

// The pieces a file is written in (the seam's granularity).
constexpr std::size_t kWholeFilePiece = 16 * 1024;

} // namespace Platform
} // namespace Quarvel
