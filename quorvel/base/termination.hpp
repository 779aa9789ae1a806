// What a termination signal (SIGINT, SIGTERM, SIGHUP) must not leave behind: the child process
// group the tool is running, which would otherwise outlive it (it runs in a group of its own, so
// a Ctrl-C or a harness's SIGTERM never reaches it), and a lock file this process created and
// holds, which would make every later run wait for it until it turns stale. The process runner
// ends a child past its deadline by the same rule (end_group).
//
// Both are noted here before a signal can come, into fixed slots that the handler only reads: it
// allocates nothing and takes no lock. It forwards the signal to each noted child group, gives the
// children a short grace to clean up (git removes its own lock files on SIGTERM), kills what is
// left of the groups, removes the noted lock file while it is still the file this process made,
// then ends the process by the same signal under its default action, so that a shell sees 130,
// 143 or 129 as for any other program. SIGKILL cannot be caught: a lock file then turns stale.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <ctime>

namespace quorvel::termination {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, except for a signal that was ignored when
// the process started (nohup, a job started in the background by a non-interactive shell): that
// one stays ignored. Also sets SIGCHLD to its default, because an ignored SIGCHLD inherited from
// the caller makes the children reap themselves, and their exit statuses could not be read.
void install_handlers();

// Blocks the three signals on this thread for the lifetime of the guard, so that a step and its
// note happen as one (a child started and noted, a lock file created and noted); a signal that
// comes meanwhile is handled when the guard ends.
class Deferred {
 public:
  Deferred();
  ~Deferred();
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;

 private:
  sigset_t previous_;
};

// Ends a child's process group as a termination signal does: sends `signo` to the group, waits up
// to a short grace (250 ms, the handler's own) for the leader to exit on `pidfd`, then kills what
// is left of the group with SIGKILL. Without a pidfd (-1, kernels before 5.3) the SIGKILL follows
// at once. The leader must stay unreaped until this returns, so that its group id is still its
// own. Safe in a signal handler: it allocates nothing and takes no lock. A group <= 0 is ignored.
void end_group(pid_t group, int pidfd, int signo);

// A started child: its process group and a pidfd on it (-1 without pidfds), noted until it is
// forgotten. Forget a child before reaping it: once reaped, its group id may be another's. A
// child past the last free slot is not noted (a signal then leaves it running).
void note_child(pid_t group, int pidfd);
void forget_child(pid_t group);

// The lock file this process created and holds, with what identifies that very file. A path too
// long for the slot is not noted (the stale rule still covers it). One lock file at a time.
void note_lock_file(const char* path, dev_t device, ino_t inode, const timespec& modified);
void forget_lock_file();

}  // namespace quorvel::termination
