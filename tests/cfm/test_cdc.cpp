// Loading concise device configurations into the MN's object dictionary, from
// a buffer and from a file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cfmfakes.h"
#include "stack/user/obdcdc.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Object dictionary callback that lets every access through, so the loads below meet only the
// checks that obdu and obdcdc make themselves.
tPlkError acceptAll(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}

// Little-endian CDC building blocks.
Bytes u32(std::uint32_t v)
{
    // Little-endian, as the CDC format needs: u32(0x1006) gives {0x06, 0x10, 0x00, 0x00}.
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Builds only the 7-byte entry header (index, sub-index, size). The data is left to the caller, so
// a row can declare a size that the bytes after it do not match.
Bytes entryHead(std::uint16_t index, std::uint8_t sub, std::uint32_t size)
{
    Bytes b{std::uint8_t(index), std::uint8_t(index >> 8), sub};
    Bytes s = u32(size);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Builds a whole 11-byte entry whose size field says 4 and whose data is the value.
Bytes entryU32(std::uint16_t index, std::uint8_t sub, std::uint32_t value)
{
    return cat({entryHead(index, sub, 4), u32(value)});
}

std::uint32_t readU32(std::uint32_t index, std::uint32_t sub)
{
    std::uint32_t v = 0;
    tObdSize size = sizeof(v);
    // EXPECT rather than ASSERT: a failed read still returns 0, and the caller's value check then
    // fails as well.
    EXPECT_EQ(obdu_readEntry(index, sub, &v, &size), kErrorOk);
    return v;
}

struct Expected
{
    tPlkError error;
    Bytes data;
};

class CdcLoad : public ::testing::Test
{
protected:
    // Order matters here. The dictionary is created before obdu uses it, and obdcdc_init drops any
    // buffer or file name left over from an earlier load.
    void SetUp() override
    {
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, acceptAll), kErrorOk);
        obdcdc_init();
        cfmtest::postedErrors().clear();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // Shuts down in the reverse order of SetUp. The directory is removed together with any CDC
        // file written into it.
        obdcdc_exit();
        obdu_exit();
        std::filesystem::remove_all(dir);
    }

    std::string writeFile(const Bytes& bytes)
    {
        // Always the same name, so each write replaces the previous file. The stream is a
        // temporary and is closed at the end of the statement, before the path is handed out.
        std::string path = (dir / "mn.cdc").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Drops the source from each record after checking that every error was posted by obdu.
    std::vector<Expected> errors() const
    {
        std::vector<Expected> got;
        for (const cfmtest::PostedError& e : cfmtest::postedErrors())
        {
            EXPECT_EQ(e.source, EventSourceObdu);
            got.push_back({e.error, e.data});
        }
        return got;
    }

    tObdInitParam initParam{};
    // The process id keeps parallel test processes out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cfm_cdc_" + std::to_string(getpid()));
};

bool operator==(const Expected& a, const Expected& b)
{
    return a.error == b.error && a.data == b.data;
}

void PrintTo(const Expected& e, std::ostream* os)
{
    *os << "error " << e.error << " with " << e.data.size() << " data bytes";
}

// Each CDC is loaded once from a buffer and once from a file: the same
// results, except where the file form reads a 0-byte element.
TEST_F(CdcLoad, GoodAndBrokenCdcs)
{
    // The data that an entry error carries: its index and its sub-index, each as four
    // little-endian bytes.
    const Bytes index2000Sub0 = cat({u32(0x2000), u32(0)});
    const Bytes index1006Sub0 = cat({u32(0x1006), u32(0)});
    struct Row
    {
        const char* what;
        Bytes cdc;
        std::vector<Expected> errors;
        std::uint32_t cycleLen;        // 0x1006 afterwards
        std::uint32_t lossOfFrame;     // 0x1C14 afterwards
        std::vector<Expected> fileErrors;   // when the file form differs
    };
    // Rows start from the dictionary's own values, 0 for 0x1006 and 100000 for 0x1C14. The first
    // row is spelled out: count 1, index 0x1006, sub 0, size 4, value 0x2710 = 10000. A framing
    // error ends the load but keeps the entries already written, so 5000 stays in the cut-short
    // rows. An error in one entry is reported, and the next entry still loads.
    const Row rows[] = {
        {"one entry", {1, 0, 0, 0, 0x06, 0x10, 0x00, 4, 0, 0, 0, 0x10, 0x27, 0, 0}, {}, 10000, 100000, {}},
        {"two entries", cat({u32(2), entryU32(0x1006, 0, 5000), entryU32(0x1C14, 0, 7)}), {}, 5000, 7, {}},
        {"zero entries", u32(0), {{kErrorObdNoConfigData, {}}}, 0, 100000, {}},
        {"empty", {}, {{kErrorObdInvalidDcf, {}}}, 0, 100000, {}},
        {"count cut short", {1, 0}, {{kErrorObdInvalidDcf, {}}}, 0, 100000, {}},
        {"entry head cut short", cat({u32(2), entryU32(0x1006, 0, 5000), {0x14, 0x1C, 0}}),
         {{kErrorObdInvalidDcf, {}}}, 5000, 100000, {}},
        {"data larger than the rest", cat({u32(2), entryU32(0x1006, 0, 5000), entryHead(0x1C14, 0, 8), {1, 2}}),
         {{kErrorObdInvalidDcf, {}}}, 5000, 100000, {}},
        {"size field near 4 GiB", cat({u32(1), entryHead(0x1006, 0, 0xFFFFFFF0), u32(1)}),
         {{kErrorObdInvalidDcf, {}}}, 0, 100000, {}},
        {"more entries counted than present", cat({u32(3), entryU32(0x1006, 0, 5000)}),
         {{kErrorObdInvalidDcf, {}}}, 5000, 100000, {}},
        {"unknown object, later entry still written", cat({u32(2), entryU32(0x2000, 0, 1), entryU32(0x1006, 0, 5000)}),
         {{kErrorObdIndexNotExist, index2000Sub0}}, 5000, 100000, {}},
        {"wrong size for the object", cat({u32(2), cat({entryHead(0x1006, 0, 2), {1, 2}}), entryU32(0x1C14, 0, 9)}),
         {{kErrorObdValueLengthError, index1006Sub0}}, 0, 9, {}},
        {"entry with no data", cat({u32(2), entryHead(0x1006, 0, 0), entryU32(0x1C14, 0, 9)}),
         {{kErrorObdValueLengthError, index1006Sub0}}, 0, 9, {{kErrorObdInvalidDcf, {}}}},
        {"bytes behind the last entry are ignored", cat({u32(1), entryU32(0x1006, 0, 5000), {9, 9, 9}}), {}, 5000, 100000, {}},
    };
    // An empty vector's data() may be null. Passing the address of a real byte with size 0 makes
    // the "empty" row an empty buffer rather than no buffer at all.
    const std::uint8_t noBytes = 0;
    for (const Row& row : rows)
    {
        for (bool fromFile : {false, true})
        {
            SCOPED_TRACE(std::string(row.what) + (fromFile ? " (file)" : " (buffer)"));
            // Each form of each row starts from a fresh dictionary and an empty error log, so no
            // row sees values written by an earlier one.
            TearDown();
            SetUp();
            std::string path;
            // The named string outlives the call that receives its c_str().
            if (fromFile)
                obdcdc_setFilename((path = writeFile(row.cdc)).c_str());
            else
                obdcdc_setBuffer(row.cdc.empty() ? &noBytes : row.cdc.data(), row.cdc.size());
            // A broken CDC does not fail the load call itself; its faults show only as posted
            // errors.
            EXPECT_EQ(obdcdc_loadCdc(), kErrorOk);
            bool fileDiffers = fromFile && !row.fileErrors.empty();
            EXPECT_EQ(errors(), fileDiffers ? row.fileErrors : row.errors);
            // Where the file form reports something else, the values it left in the dictionary are
            // not checked.
            if (!fileDiffers)
            {
                EXPECT_EQ(readU32(0x1006, 0), row.cycleLen);
                EXPECT_EQ(readU32(0x1C14, 0), row.lossOfFrame);
            }
        }
    }
}

TEST_F(CdcLoad, Sources)
{
    // No source at all.
    EXPECT_EQ(obdcdc_loadCdc(), kErrorObdInvalidDcf);
    // With no source at all, the load fails through its return value and posts nothing, unlike the
    // missing file below.
    EXPECT_TRUE(cfmtest::postedErrors().empty());

    // A missing file: error 59 with the system's error number, the reset goes on.
    obdcdc_setFilename((dir / "none.cdc").c_str());
    EXPECT_EQ(obdcdc_loadCdc(), kErrorOk);
    EXPECT_EQ(errors(), (std::vector<Expected>{{kErrorObdErrnoSet, u32(ENOENT)}}));

    // A buffer wins over a file name, and is read again at every load.
    cfmtest::postedErrors().clear();
    // The file holds 1111 and the buffer holds 2222, so reading back 2222 shows that the buffer
    // was used.
    obdcdc_setFilename(writeFile(cat({u32(1), entryU32(0x1006, 0, 1111)})).c_str());
    Bytes cdc = cat({u32(1), entryU32(0x1006, 0, 2222)});
    obdcdc_setBuffer(cdc.data(), cdc.size());
    EXPECT_EQ(obdcdc_loadCdc(), kErrorOk);
    EXPECT_EQ(readU32(0x1006, 0), 2222u);
    std::uint32_t zero = 0;
    // Clearing the value and loading again shows that the buffer is read once more, not that an
    // earlier result is kept.
    ASSERT_EQ(obdu_writeEntry(0x1006, 0, &zero, 4), kErrorOk);
    EXPECT_EQ(obdcdc_loadCdc(), kErrorOk);
    EXPECT_EQ(readU32(0x1006, 0), 2222u);
    EXPECT_TRUE(cfmtest::postedErrors().empty());

    // init forgets both sources.
    obdcdc_init();
    EXPECT_EQ(obdcdc_loadCdc(), kErrorObdInvalidDcf);
}

} // namespace
