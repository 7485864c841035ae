#include "library/scan/recordsinuse.h"

#include "records/currentdatabase.h"
#include "records/identity.h"

QString currentRecordsPath()
{
    return velmora::mb::currentDatabasePath();
}

QString currentAlbumDatabaseIdentity()
{
    return velmora::mb::identityOfFile(currentRecordsPath());
}
