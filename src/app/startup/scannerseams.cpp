#include "app/startup/scannerseams.h"

#include "audio/readahead.h"
#include "librarian/variousartists.h"
#include "library/scan/joindiscs.h"
#include "library/scan/scanpace.h"
#include "records/namesimilarity.h"
#include "records/significantwords.h"

namespace velmora {

void installScannerSeams()
{
    // While playback has little read ahead, the walk and the reading of a look wait for it.
    scan::setReadAheadProbe(&readahead::anyStarving);

    scan::DiscJoinHelpers helpers;
    helpers.significantWords = &mb::significantWords;
    helpers.nameSimilarity = &mb::nameSimilarity;
    helpers.romanise = &mb::romanise;
    helpers.isVariousArtists = &isVariousArtists;
    // The folder picture comes with the sleeve store; until then a joined album takes none.
    scan::setDiscJoinHelpers(helpers);
}

} // namespace velmora
