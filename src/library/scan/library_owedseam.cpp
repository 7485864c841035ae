// The count of work owed after a look is written on its own; until it lands nothing is counted
// and the library stays as the look left it.
#include "library/library.h"

void Library::askWhatIsOwed()
{
}
