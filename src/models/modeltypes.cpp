/*
 * Makes six list models creatable from QML. The call has to come before the engine loads a
 * document that uses one of them, because a type not yet registered makes that document fail to
 * load.
 */
#include "models/modeltypes.h"

#include "models/albumpagemodel.h"
#include "models/artistindexmodel.h"
#include "models/findmodel.h"
#include "models/shelfindexmodel.h"
#include "models/topresultsmodel.h"
#include "models/trackresultsmodel.h"

#include <QtQml/qqml.h>

namespace velmora {

void registerModelTypes()
{
    qmlRegisterType<ShelfIndexModel>("Velmora", 1, 0, "ShelfIndexModel");
    qmlRegisterType<AlbumPageModel>("Velmora", 1, 0, "AlbumPageModel");
    qmlRegisterType<ArtistIndexModel>("Velmora", 1, 0, "ArtistIndexModel");
    qmlRegisterType<TrackResultsModel>("Velmora", 1, 0, "TrackResultsModel");
    qmlRegisterType<TopResultsModel>("Velmora", 1, 0, "TopResultsModel");
    qmlRegisterType<FindModel>("Velmora", 1, 0, "FindModel");
}

} // namespace velmora
