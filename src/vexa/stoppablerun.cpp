#include "vexa/stoppablerun.h"

#include <QtGlobal>

#include <utility>

namespace vexa
{

namespace
{

// The innermost run that is on; each links to the one it runs inside.
StoppableRun* innermost = nullptr;

} // namespace

StoppableRun::StoppableRun(std::function<void()> stop) : m_stop(std::move(stop)), m_outer(innermost)
{
    innermost = this;
}

StoppableRun::~StoppableRun()
{
    // Runs nest as the calls that make them do: the one ending is the
    // innermost.
    Q_ASSERT(innermost == this);
    innermost = m_outer;
}

bool StoppableRun::stopAll()
{
    for (StoppableRun* run = innermost; run; run = run->m_outer) {
        run->m_stoppedToQuit = true;
        if (run->m_stop)
            run->m_stop();
    }
    return innermost != nullptr;
}

bool StoppableRun::stoppedToQuit() const
{
    return m_stoppedToQuit;
}

} // namespace vexa
