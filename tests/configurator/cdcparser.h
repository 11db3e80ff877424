// Reads a concise device configuration back into its entries, independently
// of the writer: u32 count, then {u16 index, u8 sub-index, u32 size, data},
// little-endian and packed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

struct ParsedEntry
{
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::vector<std::uint8_t> data;

    std::uint64_t Number() const
    {
        std::uint64_t value = 0;
        for (std::size_t i = data.size(); i-- > 0;)
            value = (value << 8) | data[i];
        return value;
    }
};

// None when the bytes are not exactly one whole CDC.
inline std::optional<std::vector<ParsedEntry>> ParseCdc(const std::vector<std::uint8_t>& bytes)
{
    std::size_t pos = 0;
    auto read = [&](std::size_t size, std::uint64_t& value) {
        if (bytes.size() - pos < size)
            return false;
        value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint64_t>(bytes[pos + i]) << (8 * i);
        pos += size;
        return true;
    };
    std::uint64_t count = 0;
    if (!read(4, count))
        return std::nullopt;
    std::vector<ParsedEntry> entries;
    for (std::uint64_t n = 0; n < count; ++n) {
        std::uint64_t index = 0, sub = 0, size = 0;
        if (!read(2, index) || !read(1, sub) || !read(4, size) || bytes.size() - pos < size)
            return std::nullopt;
        ParsedEntry e;
        e.index = static_cast<std::uint16_t>(index);
        e.subIndex = static_cast<std::uint8_t>(sub);
        e.data.assign(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + size));
        pos += size;
        entries.push_back(std::move(e));
    }
    if (pos != bytes.size())
        return std::nullopt;
    return entries;
}

inline const ParsedEntry* FindEntry(const std::vector<ParsedEntry>& entries, std::uint16_t index, std::uint8_t sub)
{
    for (const ParsedEntry& e : entries)
        if (e.index == index && e.subIndex == sub)
            return &e;
    return nullptr;
}

// One expected entry: where, how many bytes, and the value they hold (LE).
struct EntryRow
{
    std::uint16_t index;
    std::uint8_t subIndex;
    std::size_t size;
    std::uint64_t value;
};

inline void ExpectEntry(const ParsedEntry& entry, const EntryRow& row)
{
    EXPECT_EQ(entry.index, row.index);
    EXPECT_EQ(entry.subIndex, row.subIndex);
    EXPECT_EQ(entry.data.size(), row.size);
    EXPECT_EQ(entry.Number(), row.value);
}

// Each row's entry is somewhere in the CDC with its size and value.
inline void ExpectEntriesPresent(const std::vector<ParsedEntry>& entries, const std::vector<EntryRow>& rows)
{
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.index << "/" << int(row.subIndex));
        const ParsedEntry* e = FindEntry(entries, row.index, row.subIndex);
        ASSERT_NE(e, nullptr);
        ExpectEntry(*e, row);
    }
}
