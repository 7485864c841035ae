// The album database the librarian works against, and its identity.
#pragma once
#include <QtCore/QString>

// The path of the album database in use; empty when there is none.
QString currentRecordsPath();
// The identity text of the album database in use; empty when there is none. The organise pass
// stores it as meta "mb_db_stamp", so a differing one means the library was organised against
// another album database.
QString currentAlbumDatabaseIdentity();
