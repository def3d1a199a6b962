#ifndef VEXA_STOPPABLERUN_H
#define VEXA_STOPPABLERUN_H

#include <functional>

namespace vexa
{

// A long run that the user waits on while the event loop turns inside it (a
// search in files, a long find or replace): the exit command reaches the
// program there too, from a key or from the window's close button, and must
// neither be dropped nor end the event loop under the run. It stops the run
// first and goes on once the run has unwound (Shell::exit).
//
// A run is one while its StoppableRun lives; runs may nest (a find started
// from the main window while a search in files runs). Making and ending one
// allocates nothing beyond the stop function (a lambda holding a pointer
// or two is kept without allocating).
class StoppableRun
{
public:
    // `stop` asks the run to end at its next step; it is called from inside
    // the run's own turns of the event loop, and may be called more than
    // once. A run that asks stoppedToQuit() at each step needs none.
    explicit StoppableRun(std::function<void()> stop = {});
    ~StoppableRun();
    StoppableRun(const StoppableRun&) = delete;
    StoppableRun& operator=(const StoppableRun&) = delete;

    // Asks every run that is on to stop; true when there was one. Runs
    // asked stay on until they have unwound.
    static bool stopAll();
    // Whether this run was asked to stop by stopAll(): what it would say at
    // its end (how far it got) is left unsaid, the program is ending.
    bool stoppedToQuit() const;

private:
    std::function<void()> m_stop;
    bool m_stoppedToQuit = false;
    StoppableRun* m_outer;
};

} // namespace vexa

#endif
