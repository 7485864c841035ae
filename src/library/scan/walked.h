// What the walk of one music folder saw: its folders, which of them hold music and in what main
// format, and which carry a Blu-ray structure or disc-image files.
#pragma once
#include "common/platform.h"

#include <QtCore/QFileInfoList>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

class Library;

namespace velmora::scan {

struct WalkedDisc
{
    bool bdmv = false;    // a BDMV subfolder: a Blu-ray copied as a folder
    QFileInfoList images; // disc-image files, by file name (case counting)
};

// A folder's listing as the walk read it, with the folder's stamp from just before.
struct WalkedListing
{
    platform::FolderStamp stamp;
    QList<platform::FolderEntry> entries;
};

struct Walked
{
    QStringList folders;               // cleaned absolute paths, the music folder first until sorted
    QHash<QString, QString> formats;   // folder -> main format word, only for folders with music
    QHash<QString, WalkedDisc> discs;  // folder -> its disc structure
    QStringList undecodable;           // entries left out because their names are not UTF-8
    QHash<QString, WalkedListing> listings; // folder -> its listing, only for folders with music
};

// "mdf", "img", "bin", "iso".
const QStringList &discImageSuffixes();
// "cover", "folder", "front", "albumart", "album".
const QStringList &sleeveNames();

// The main format word of a folder from its file suffixes in listing order (lower case): "iso",
// else the first DSD suffix, else "flac", else "wav", else the first other audio suffix; empty
// when the folder holds no music.
QString mainFormatWord(const QStringList &lowerSuffixes);

// Walks the music folder `root` (absolute and cleaned) into `walked`. False when a stop or the
// request to leave this music folder cut it short; the caller then drops what was gathered.
bool walkFolder(Library *library, const QString &root, Walked &walked);

// Whether `path` lies in the album folder `folder` (canonical), or directly in a disc folder of the
// same album beside it (Album CD2 beside Album CD1).
bool isInsideFolder(const QString &path, const QString &folder);

} // namespace velmora::scan
