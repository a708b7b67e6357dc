#include "support/kit_fixture.h"

// Every suite of this program draws through one kit opened for the whole process.
static const bool g_kitEnvironment = (dunro_test::RegisterKitEnvironment(), true);
