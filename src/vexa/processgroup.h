#ifndef VEXA_PROCESSGROUP_H
#define VEXA_PROCESSGROUP_H

#include <functional>
#include <sys/types.h>

namespace vexa
{

// Programs the editor starts (build commands, ctags) run as a process group
// of their own, so that ending them reaches what they started too, not only
// the program named.

// Whether a process group whose leader has ended and been reaped still holds
// a running process (zombies, left for a parent to reap, run nothing).
bool leaderlessGroupRuns(pid_t group);

// Ends `count` process groups together, the i-th numbered `group(i)`, and
// blocks the calling thread until they are empty or killed:
// - a group whose leader has ended and that holds no running process is
//   left alone (`leaderDone(i)` tells whether the i-th leader has ended and
//   been reaped; it may reap it, and must, for an ended leader that is not
//   reaped keeps the group's number taken and hides the rest of the group);
// - SIGTERM goes to every other group at once, and they are looked at every
//   20 ms until none runs, for up to `graceMs`;
// - SIGKILL then goes to each group still running, and the call returns
//   without waiting for it to go (the kernel ends a killed process at once;
//   its leader is reaped by the one who started it).
// It allocates nothing itself, so it serves at quit whatever memory is left,
// and may run on any thread where `group` and `leaderDone` may.
void endProcessGroups(int count, const std::function<pid_t(int)>& group,
                      const std::function<bool(int)>& leaderDone, int graceMs);

} // namespace vexa

#endif
