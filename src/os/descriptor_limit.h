#pragma once
// The process's file descriptors: the limit on how many it may hold, and how many are left.
#include <sys/resource.h>

// Raises the soft limit on open descriptors to the hard one, once at start: the desktop's default
// soft limit is often far below what the system allows. The soft limit the player had is kept for
// the programs the game starts (PlayersDescriptorLimit); after the restart's exec, which keeps the
// raised limit, it is the one the process before handed on. A handed limit is taken only when it
// names this process and is a number of at least 64 (below that an ordinary opener, a shell script
// and the desktop's helper it calls, may not run); above the hard limit it gives the hard one. Any
// other value, or none, leaves the soft limit this process started with.
void RaiseDescriptorLimit();

// The limit a program the game starts gets: the player's soft limit (not above the hard one), and
// the hard limit as it stands.
rlimit PlayersDescriptorLimit();

// Called right before the restart's exec: the player's soft limit goes to the new program in its
// environment, marked with this process's id (which the exec keeps). RaiseDescriptorLimit takes it
// and removes it, so that no program started later inherits it.
void PassDescriptorLimitToExec();

// Descriptors that can still be opened: the soft limit less those open now. A large number when
// there is no limit or the open ones cannot be counted.
int FreeDescriptors();
