// The likeness hash of a sleeve for the first-run mosaic: a 64-bit difference hash of the picture
// shrunk to 9×8 grey pixels, so two files holding the same picture hash alike.
#pragma once
#include <QtCore/QString>

namespace velmora::art {

// The hash of the picture a file URL names; -1 when it is no local file or does not read as a
// picture (never produced for a real picture: all bits set becomes -2).
qint64 sleeveLikenessHash(const QString &url);

} // namespace velmora::art
