// Limits a stored report must keep before the XML reader sees it.
//
// A report to import may come from anywhere. The property tree's reader
// recurses once per nesting level and accepts any bytes, so a deep document
// would overflow the stack and a broken one would carry garbage into the
// results. One linear pass first refuses what the reader cannot take safely;
// it follows the reader's own rules for tags, comments, CDATA and DOCTYPE, so
// it never counts fewer levels than the reader will descend.
#pragma once

#include <cstddef>
#include <string>

namespace Quarvel
{

// A report of a full run with every failed OD entry is a few megabytes.
constexpr std::size_t kMaxReportBytes = 64u * 1024u * 1024u;
// The report document itself goes nine levels deep.
constexpr std::size_t kMaxReportDepth = 100;
// One attribute value or one run of text.
constexpr std::size_t kMaxReportValueBytes = 1024u * 1024u;

// Empty when the text may be parsed; otherwise why it may not.
std::string CheckReportInput(const std::string& text);

} // namespace Quarvel
