#ifndef VEXA_TESTS_SLICETURNS_H
#define VEXA_TESTS_SLICETURNS_H

// Whether a client of the GUI thread's scheduler keeps to the budget of its
// turn. Its work is run turn by turn by hand on a clock that moves `tickNs`
// at each reading and at no other time, so that what the work's steps take
// in real time plays no part: a slice that looks at its budget between its
// steps ends once the readings have spent it, after about
// turnBudgetNs() / tickNs steps; one that ignores its budget does all of
// its work in the first turn, however long that work is.

#include "xqwidgets/slicescheduler.h"

#include <functional>
#include <vector>

namespace sliceturns
{

// That clock, set on SliceScheduler::gui() while this lives (one at a
// time): it moves `tickNs` at each reading, and by pass() for the work a
// test stands for. The real clock is back when it goes.
class TickingClock
{
public:
    explicit TickingClock(qint64 tickNs)
    {
        s_tick = tickNs;
        xqwidgets::SliceScheduler::gui().setClock([] { return s_now += s_tick; });
    }
    ~TickingClock() { xqwidgets::SliceScheduler::gui().setClock(nullptr); }
    TickingClock(const TickingClock&) = delete;
    TickingClock& operator=(const TickingClock&) = delete;

    static qint64 now() { return s_now; }
    static void pass(qint64 ns) { s_now += ns; }

    // Runs turns until `done()` (at most `maxTurns`), and returns the time
    // each took on this clock, in order.
    std::vector<qint64> turnsUntil(const std::function<bool()>& done, int maxTurns = 1'000'000)
    {
        std::vector<qint64> lengths;
        for (int turn = 0; !done() && turn < maxTurns; ++turn) {
            const qint64 start = s_now;
            xqwidgets::SliceScheduler::gui().runTurn();
            lengths.push_back(s_now - start);
        }
        return lengths;
    }

private:
    static inline qint64 s_now = 0;
    static inline qint64 s_tick = 0;
};

// Runs turns of SliceScheduler::gui() on that clock until `done()` (at most
// `maxTurns`), and returns how far `progress()` went in each turn that moved
// it, in order: the share of the work each slice did. Turns in which the
// work did not run (waiting for its delay) are left out. The real clock is
// back on return.
inline std::vector<qint64> headway(const std::function<qint64()>& progress,
                                   const std::function<bool()>& done, qint64 tickNs,
                                   int maxTurns = 1'000'000)
{
    const TickingClock clock(tickNs);
    std::vector<qint64> shares;
    qint64 reached = progress();
    for (int turn = 0; !done() && turn < maxTurns; ++turn) {
        xqwidgets::SliceScheduler::gui().runTurn();
        const qint64 now = progress();
        if (now != reached)
            shares.push_back(now - reached);
        reached = now;
    }
    return shares;
}

// The most steps a slice takes in a turn on that clock while it keeps to
// its budget: one for each reading the budget allows, and the one it takes
// past it (the turn's start takes a reading of its own).
inline qint64 stepsInATurn(qint64 tickNs)
{
    return xqwidgets::SliceScheduler::gui().turnBudgetNs() / tickNs + 1;
}

} // namespace sliceturns

#endif
