// The words by which tags say that a record has no one artist. The album database reader below
// needs them too, so they are kept beside it.
#pragma once
#include "records/specialartists.h"
