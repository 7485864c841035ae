// The name a lent file is offered under: safe inside a Content-Disposition header, whatever the
// file on disk is called. The media server and the share store both name downloads with it.
#pragma once
#include <QtCore/QString>

namespace velmora::sharestore {

// Keeps the extension (from the last dot, unless the name starts there), drops slashes,
// backslashes, control characters and bidirectional controls, strips leading dots and blanks,
// holds the base to 200 bytes of UTF-8 and never answers empty ("file" stands in).
QString splitExtension(const QString &fileName);

} // namespace velmora::sharestore
