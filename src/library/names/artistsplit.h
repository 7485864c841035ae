// Cutting one artist credit («Alpha feat. Beta», «Alpha & Beta», «Alpha; Beta, Gamma») into the
// artists it names. Reads no database and keeps no state between calls; safe on any thread.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace velmora::artists {

// One artist of a split credit. An empty key means "no artist".
struct Piece
{
    QString name;
    QString key; // in the form of albums.artist_search
};

using AcceptKey = std::function<bool(const QString &key)>;
using KeyOf = std::function<QString(const QString &name)>;

// The artists a credit names, in the order they stand, each key once and never a various-artists
// word or placeholder; empty when the credit names one artist or cannot be cut with confidence.
// A featuring marker always cuts; "&", "/" and list entries after ";" cut only where accept takes
// the key they would add. keyOf defaults to sortKey; lead (when its key is set) stands for the
// first artist.
QList<Piece> split(const QString &credit, const AcceptKey &accept, const KeyOf &keyOf = {}, const Piece &lead = {});

// A cut-off part tidied: trimmed, then trailing "(", "[", "-" and after them ")" and "]" dropped.
QString cleanPiece(const QString &text);
// Whether the text holds a featuring marker ("feat.", "ft.", "featuring ", lower-case "feat ").
bool hasFeat(const QString &text);
// The "&" / "/" cut of one part, or the part whole as a single piece when any part fails.
QList<Piece> splitJoined(const QString &text, const AcceptKey &accept, const KeyOf &keyOf);

} // namespace velmora::artists
