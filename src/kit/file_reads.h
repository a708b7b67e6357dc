#pragma once
// How the kit's last read of a whole game file went, for a caller that words its own message or
// must tell a stop from a missing file.
#include "os/read_outcome.h"

// The outcome of the kit's last read of a whole file on this thread (a picture, movie, mask, blend
// image, icon or sound); kMissing before any.
ReadOutcome DxLastFileRead();
