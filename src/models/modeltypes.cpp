#include "models/modeltypes.h"

#include "models/albumpagemodel.h"

#include <QtQml/qqml.h>

namespace velmora {

void registerModelTypes()
{
    qmlRegisterType<AlbumPageModel>("Velmora", 1, 0, "AlbumPageModel");
}

} // namespace velmora
