// A library the tests preload into the player they start, so that its windows are mapped on top
// like the test programs' own (see MapRaised.h).
#include "MapRaised.h"
