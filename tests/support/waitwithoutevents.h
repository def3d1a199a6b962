#ifndef VEXA_TESTS_WAITWITHOUTEVENTS_H
#define VEXA_TESTS_WAITWITHOUTEVENTS_H

#include <QDeadlineTimer>
#include <QThread>

// Waits until `fact` holds, without handling events, and says whether it
// does; gives up after `capMs`, a bound no machine should reach. For a fact
// another process brings about while something of this one must not happen
// yet: a timer that would end that process (a time limit) runs only while
// events are handled, however long a busy machine takes to bring it about.
template <typename Fact> bool waitWithoutEvents(Fact fact, int capMs = 60000)
{
    const QDeadlineTimer cap(capMs);
    while (!fact()) {
        if (cap.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

#endif
