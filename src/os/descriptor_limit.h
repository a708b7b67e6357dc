#pragma once
// The process's file descriptors: the limit on how many it may hold, and how many are left.

// Raises the soft limit on open descriptors to the hard one, once at start: the desktop's default
// soft limit is often far below what the system allows. An exec keeps the raised limit.
void RaiseDescriptorLimit();

// Descriptors that can still be opened: the soft limit less those open now. A large number when
// there is no limit or the open ones cannot be counted.
int FreeDescriptors();
