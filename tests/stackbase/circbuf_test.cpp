// Rings of variable-length blocks: limits, wrapping, both sides, many writers.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "stack/kernel/circbuf.h"

namespace
{

// Ring ids are shared state, and allocating an id already in use is refused. So each test frees
// its ring before the next one allocates the same id.
constexpr std::uint8_t kTestRingId = 15;  // unused by the stack

// Each test calls Open once, or once per case after freeing the previous ring; TearDown frees
// whatever m_ring points to then.
class Ring : public testing::Test
{
protected:
    void Open(std::size_t size)
    {
        ASSERT_EQ(circbuf_alloc(kTestRingId, size, &m_ring), kCircBufOk);
    }

    void TearDown() override
    {
        circbuf_free(m_ring);
    }

    std::vector<std::uint8_t> Bytes(std::size_t length, std::uint8_t first)
    {
        std::vector<std::uint8_t> data(length);
        // Consecutive byte values start at first and wrap past 255, so Bytes(5, 1) gives 1 to 5.
        std::iota(data.begin(), data.end(), first);
        return data;
    }

    // Writes and reads one block so that the next block starts at offset.
    void MoveTo(std::uint32_t offset)
    {
        if (offset == 0)
            return;
        // A block of n data bytes takes a 4-byte length word plus n. So offset - 4 data bytes fill
        // exactly offset bytes when offset is a multiple of 4; for example, 44 gives 40 + 4.
        // Reading the block back empties the ring and leaves both offsets at offset.
        auto filler = Bytes(offset - 4, 0);
        ASSERT_EQ(circbuf_writeData(m_ring, filler.data(), filler.size()), kCircBufOk);
        std::size_t length = 0;
        // The filler vector is reused as the read target, so it always has room for the block just
        // written.
        ASSERT_EQ(circbuf_readData(m_ring, filler.data(), filler.size(), &length), kCircBufOk);
    }

    tCircBufHeader& Header() { return *m_ring->pCircBufHeader; }

    tCircBufInstance* m_ring = nullptr;
};

TEST(RingArgs, InvalidIdsAndSizesAreRefused)
{
    tCircBufInstance* ring = nullptr;
    // 20 is outside the accepted id range and size 0 is refused. Connecting needs an id that was
    // allocated first.
    EXPECT_EQ(circbuf_alloc(20, 64, &ring), kCircBufInvalidArg);
    EXPECT_EQ(circbuf_alloc(kTestRingId, 0, &ring), kCircBufInvalidArg);
    EXPECT_EQ(circbuf_connect(20, &ring), kCircBufInvalidArg);
    EXPECT_EQ(circbuf_connect(kTestRingId, &ring), kCircBufNoResource) << "nothing allocated";

    ASSERT_EQ(circbuf_alloc(kTestRingId, 61, &ring), kCircBufOk);
    EXPECT_EQ(ring->pCircBufHeader->bufferSize, 64u) << "size rounded up to 4";
    tCircBufInstance* second = nullptr;
    EXPECT_EQ(circbuf_alloc(kTestRingId, 64, &second), kCircBufNoResource) << "id in use";
    circbuf_free(ring);
}

TEST_F(Ring, FullRingRefusesUntilABlockIsRead)
{
    // A 4-byte block takes 4 bytes for its length plus 4 data bytes. So 32768 / 8 = 4096 blocks
    // fill the ring exactly, and the next write is refused.
    Open(32768);
    const std::uint32_t word = 0x12345678;
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(circbuf_writeData(m_ring, &word, sizeof(word)), kCircBufOk) << i;
    EXPECT_EQ(circbuf_writeData(m_ring, &word, sizeof(word)), kCircBufBufferFull);
    EXPECT_EQ(circbuf_getDataCount(m_ring), 4096u);

    std::uint32_t read = 0;
    std::size_t length = 0;
    // Reading one block frees its 8 bytes, which is room for exactly one more block.
    ASSERT_EQ(circbuf_readData(m_ring, &read, sizeof(read), &length), kCircBufOk);
    EXPECT_EQ(read, word);
    EXPECT_EQ(circbuf_writeData(m_ring, &word, sizeof(word)), kCircBufOk);
    EXPECT_EQ(circbuf_writeData(m_ring, &word, sizeof(word)), kCircBufBufferFull);
}

TEST_F(Ring, EmptyRingAndEmptyArguments)
{
    Open(64);
    std::uint8_t target[8];
    std::size_t length = 99;
    EXPECT_EQ(circbuf_readData(m_ring, target, sizeof(target), &length), kCircBufNoReadableData);

    // A zero-length write is accepted but stores no block, as the count below shows.
    EXPECT_EQ(circbuf_writeData(m_ring, target, 0), kCircBufOk);
    EXPECT_EQ(circbuf_writeData(m_ring, nullptr, 4), kCircBufInvalidArg) << "size without data";
    EXPECT_EQ(circbuf_writeMultipleData(m_ring, target, 4, nullptr, 4), kCircBufInvalidArg);
    EXPECT_EQ(circbuf_getDataCount(m_ring), 0u) << "nothing may be stored";
    // freeSize is still 64, which shows the refused writes reserved no space either.
    EXPECT_EQ(Header().freeSize, 64u);
}

TEST_F(Ring, TooSmallTargetLeavesTheBlock)
{
    Open(64);
    auto data = Bytes(5, 1);
    ASSERT_EQ(circbuf_writeData(m_ring, data.data(), data.size()), kCircBufOk);
    EXPECT_EQ(Header().freeSize, 64u - 12u) << "5 bytes occupy 4 + 8";

    std::uint8_t target[5] = {};
    std::size_t length = 0;
    // The target has room for only 4 of the 5 bytes, so the read fails and leaves the block in
    // place. A second read with room for 5 still gets it.
    EXPECT_EQ(circbuf_readData(m_ring, target, 4, &length), kCircBufReadSizeTooSmall);
    EXPECT_EQ(circbuf_getDataCount(m_ring), 1u);
    ASSERT_EQ(circbuf_readData(m_ring, target, 5, &length), kCircBufOk);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(target, target + 5), data);
    EXPECT_EQ(Header().freeSize, 64u);
}

// Ring of 64 bytes; a block of the given length written at the given offset.
struct WrapCase
{
    std::uint32_t startOffset;
    std::size_t length;
    // The expected write offset after the write; it is also the read offset after the block is
    // read back.
    std::uint32_t writeOffsetAfter;
};

TEST_F(Ring, BlocksWrapAndEndExactlyAtTheEnd)
{
    const WrapCase cases[] = {
        {44, 20, 4},   // 16 bytes before the end, 4 behind
        {44, 18, 4},   // 16 before, 2 behind, rounded up to 4
        {56, 5, 4},    // 4 before, 1 behind
        {60, 3, 4},    // length word at the last 4 bytes, all data behind
        {32, 28, 0},   // ends exactly at the end
        {60, 28, 28},  // data entirely after the wrap
    };
    for (const WrapCase& c : cases)
    {
        // Each case starts from a fresh ring, so MoveTo begins at offset 0. At the end of the case
        // the ring is freed and m_ring is cleared, so TearDown is not handed the freed ring.
        Open(64);
        MoveTo(c.startOffset);
        ASSERT_EQ(Header().writeOffset, c.startOffset);

        auto data = Bytes(c.length, 0x40);
        ASSERT_EQ(circbuf_writeData(m_ring, data.data(), data.size()), kCircBufOk);
        EXPECT_EQ(Header().writeOffset, c.writeOffsetAfter) << c.startOffset << "+" << c.length;

        std::vector<std::uint8_t> target(64, 0);
        std::size_t length = 0;
        ASSERT_EQ(circbuf_readData(m_ring, target.data(), target.size(), &length), kCircBufOk);
        target.resize(length);
        EXPECT_EQ(target, data) << c.startOffset << "+" << c.length;
        EXPECT_EQ(Header().readOffset, c.writeOffsetAfter);
        // A free size back at 64 shows that the padding behind a wrapped block is released along
        // with the block.
        EXPECT_EQ(Header().freeSize, 64u);
        circbuf_free(m_ring);
        m_ring = nullptr;
    }
}

TEST_F(Ring, TwoPartsFormOneBlockAcrossTheWrap)
{
    Open(64);
    // At offset 48 the length word fills bytes 48 to 51. The 15 bytes of head and tail then run 6
    // + 6 bytes to the end, so the last 3 tail bytes wrap and are padded to 4.
    MoveTo(48);
    auto head = Bytes(6, 0);
    auto tail = Bytes(9, 100);
    ASSERT_EQ(circbuf_writeMultipleData(m_ring, head.data(), head.size(), tail.data(), tail.size()),
              kCircBufOk);

    std::vector<std::uint8_t> target(32);
    std::size_t length = 0;
    // The reader sees one 15-byte block, head followed by tail, not two blocks.
    ASSERT_EQ(circbuf_readData(m_ring, target.data(), target.size(), &length), kCircBufOk);
    target.resize(length);
    head.insert(head.end(), tail.begin(), tail.end());
    EXPECT_EQ(target, head);
}

// A file-level counter, so the signaling callback can be a lambda without captures; it is reset at
// the start of the test.
std::uint32_t signals_l = 0;

TEST_F(Ring, ConnectedSideSharesBlocksAndWriterSignals)
{
    Open(256);
    tCircBufInstance* other = nullptr;
    ASSERT_EQ(circbuf_connect(kTestRingId, &other), kCircBufOk);
    signals_l = 0;
    // The callback is set on the connected instance only, and each of the two writes through it
    // below calls it once.
    circBuf_setSignaling(other, [] { ++signals_l; });

    const std::uint32_t word = 0xCAFE;
    ASSERT_EQ(circbuf_writeData(other, &word, sizeof(word)), kCircBufOk);
    ASSERT_EQ(circbuf_writeData(other, &word, sizeof(word)), kCircBufOk);
    EXPECT_EQ(signals_l, 2u);
    // Blocks written through other are counted through m_ring, because both instances use the ring
    // of the same id.
    EXPECT_EQ(circbuf_getDataCount(m_ring), 2u);

    std::uint32_t read = 0;
    std::size_t length = 0;
    ASSERT_EQ(circbuf_readData(m_ring, &read, sizeof(read), &length), kCircBufOk);
    EXPECT_EQ(read, word);
    // discardData drops the next block without copying it. Once nothing is left, it reports no
    // readable data, as readData does.
    EXPECT_EQ(circbuf_discardData(m_ring), kCircBufOk);
    EXPECT_EQ(circbuf_getDataCount(other), 0u);
    EXPECT_EQ(circbuf_discardData(m_ring), kCircBufNoReadableData);
    circbuf_disconnect(other);
}

// Producers retry while the ring is full; the consumer must see every block
// exactly once and each producer's blocks in the order written.
TEST_F(Ring, ManyWritersOneReaderLoseAndReorderNothing)
{
    Open(1024);  // small, so that writers often find it full and blocks wrap
    constexpr std::uint32_t kProducers = 4;
    constexpr std::uint32_t kBlocksEach = 5000;

    std::vector<std::thread> producers;
    for (std::uint32_t id = 0; id < kProducers; ++id)
    {
        producers.emplace_back([this, id] {
            for (std::uint32_t seq = 0; seq < kBlocksEach; ++seq)
            {
                // Lengths 8 to 20 bytes so that fill and wrapping vary.
                std::uint32_t block[5] = {id, seq, seq ^ 0xA5A5A5A5u, id, seq};
                // Lengths run from 8 to 20 bytes, so a block may end before block[2]; only id and
                // seq are always sent.
                std::size_t size = 8 + (seq % 13);
                while (circbuf_writeData(m_ring, block, size) == kCircBufBufferFull)
                    std::this_thread::yield();
            }
        });
    }

    // next[id] is the sequence number expected next from that producer; a lost, repeated or
    // reordered block fails this match.
    std::vector<std::uint32_t> next(kProducers, 0);
    std::uint32_t received = 0;
    int faults = 0;
    // The loop stops after all 20000 blocks have been received, or at the first bad block.
    while (received < kProducers * kBlocksEach && faults == 0)
    {
        std::uint32_t block[5] = {};
        std::size_t length = 0;
        tCircBufError result = circbuf_readData(m_ring, block, sizeof(block), &length);
        if (result == kCircBufNoReadableData)
        {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(result, kCircBufOk);
        std::uint32_t id = block[0];
        std::uint32_t seq = block[1];
        // The check word at bytes 8 to 11 exists only in blocks of 12 bytes or more, hence the
        // length guard. The length must also equal what the producer computed for seq.
        bool sound = id < kProducers && seq == next[id] && length == 8 + (seq % 13)
                     && (length < 12 || block[2] == (seq ^ 0xA5A5A5A5u));
        if (!sound)
        {
            ++faults;
            ADD_FAILURE() << "block " << received << ": producer " << id << " seq " << seq
                          << " length " << length;
        }
        else
        {
            ++next[id];
        }
        ++received;
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ(faults, 0);
    // Every block has been read, so the ring must be empty once the producers have finished.
    EXPECT_EQ(circbuf_getDataCount(m_ring), 0u);
}

} // namespace
