// The slot pool against a trivial model: the slots live at any time and
// the bytes written to each, over a random walk of allocations and
// releases long enough to fill several blocks, small and large.

#include "xqwidgets/slotpool.h"

#include "largepagecheck.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace xqwidgets;

class TestSlotPool : public QObject
{
    Q_OBJECT

private slots:
    void walkAgainstModel();
    void sizedBlocksAgainstModel();
    void blocksOfMegabytesOnThePagesAsked();
};

namespace
{

template <size_t Size, size_t Align> void walk(quint32 seed)
{
    SlotPool<Size, Align> pool;
    struct Live {
        unsigned char* p;
        unsigned char fill;
    };
    std::vector<Live> live;
    // Released slots, the last released last: the next allocation reuses it.
    std::vector<unsigned char*> released;
    QRandomGenerator random(seed);
    auto intact = [&](const Live& l) {
        for (size_t k = 0; k < Size; ++k) {
            if (l.p[k] != l.fill)
                return false;
        }
        return true;
    };
    // Grows to tens of thousands of slots (past the small blocks), shrinks
    // to none (the pool lets its blocks go) and grows again.
    const int phases[] = {60000, 0, 20000, 5000, 30000, 0};
    int steps = 0;
    for (int target : phases) {
        while (int(live.size()) != target) {
            const bool grow =
                int(live.size()) < target ? random.bounded(4) != 0 : random.bounded(4) == 0;
            if (grow || live.empty()) {
                auto* p = static_cast<unsigned char*>(pool.allocate());
                QVERIFY(reinterpret_cast<std::uintptr_t>(p) % Align == 0);
                if (!released.empty()) {
                    QCOMPARE(p, released.back());
                    released.pop_back();
                }
                const auto fill = static_cast<unsigned char>(random.bounded(256));
                std::memset(p, fill, Size);
                live.push_back({p, fill});
            } else {
                const size_t i = random.bounded(quint32(live.size()));
                QVERIFY(intact(live[i]));
                pool.release(live[i].p);
                released.push_back(live[i].p);
                live[i] = live.back();
                live.pop_back();
                if (live.empty())
                    released.clear(); // the blocks went with the last slot
            }
            // Now and then every live slot still holds what was written to
            // it: no two slots overlap and no link of the free list was
            // written into a live one.
            if (++steps % 20000 == 0) {
                for (const Live& l : live)
                    QVERIFY(intact(l));
            }
        }
    }
}

} // namespace

void TestSlotPool::walkAgainstModel()
{
    // A slot smaller than the free list's link, an odd size, and a size
    // with a wide alignment.
    walk<1, 1>(1);
    walk<24, 8>(2);
    walk<40, 16>(3);
}

// A pool's blocks of megabytes are asked to be on large pages, unless the
// pool is of small pages: the one its objects are made in the GUI thread's
// slices from, whose steps must not meet a large page's fault.
template <PoolPages Pages> largepagecheck::Mapping lastBlock()
{
    SlotPool<64, 8, Pages> pool;
    std::vector<void*> taken;
    // The blocks of 256 KiB, 512 KiB, 1 MiB and 2 MiB filled, and a slot of
    // the block of 4 MiB that follows.
    while (pool.reservedBytes() < (size_t(7) << 20))
        taken.push_back(pool.allocate());
    // A megabyte into that block: the advice takes whole pages, and the
    // block's first slot may share its page with what lies before it.
    const largepagecheck::Mapping holding =
        largepagecheck::holding(static_cast<const char*>(taken.back()) + (1 << 20));
    for (void* p : taken)
        pool.release(p);
    return holding;
}

void TestSlotPool::blocksOfMegabytesOnThePagesAsked()
{
    if (!largepagecheck::available())
        QSKIP("no /proc/self/smaps to read the mappings from");
    QVERIFY(lastBlock<PoolPages::Large>().asked);
    const largepagecheck::Mapping small = lastBlock<PoolPages::Small>();
    QVERIFY(!small.asked);
    QVERIFY(small.refused);
}

// Blocks of every size the pools serve and some beyond: each holds what was
// written to it over its whole room, and a block's room is at least its size
// in whole steps of the pools' grain.
void TestSlotPool::sizedBlocksAgainstModel()
{
    struct Live {
        unsigned char* p;
        size_t bytes;
        unsigned char fill;
    };
    std::vector<Live> live;
    QRandomGenerator random(7);
    auto intact = [](const Live& l) {
        for (size_t k = 0; k < l.bytes; ++k) {
            if (l.p[k] != l.fill)
                return false;
        }
        return true;
    };
    for (int step = 0; step < 60000; ++step) {
        if (live.size() < 5000 && (live.empty() || random.bounded(3) != 0)) {
            const size_t bytes = 1 + random.bounded(quint32(SizedBlocks::kLargest + 100));
            const size_t room = SizedBlocks::roomFor(bytes);
            QVERIFY(room >= bytes);
            if (bytes <= SizedBlocks::kLargest) {
                QCOMPARE(room % SizedBlocks::kGrain, size_t(0));
                QVERIFY(room < bytes + SizedBlocks::kGrain);
            }
            auto* p = static_cast<unsigned char*>(SizedBlocks::allocate(bytes));
            QVERIFY(reinterpret_cast<std::uintptr_t>(p) % SizedBlocks::kGrain == 0);
            const auto fill = static_cast<unsigned char>(random.bounded(256));
            std::memset(p, fill, room); // the whole room is the block's
            live.push_back({p, room, fill});
        } else {
            const size_t i = random.bounded(quint32(live.size()));
            QVERIFY(intact(live[i]));
            // Freed by its room or by its size as asked: the same.
            SizedBlocks::release(live[i].p, live[i].bytes);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (const Live& l : live) {
        QVERIFY(intact(l));
        SizedBlocks::release(l.p, l.bytes);
    }
}

QTEST_GUILESS_MAIN(TestSlotPool)
#include "tst_slotpool.moc"
