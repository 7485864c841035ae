// The bodies of the librarian's three runs that share the library's librarian thread: the organise
// run, the re-identification run and the people index. Each ends with a queued call to its
// GUI-thread end on the Library, which clears scanning.
#pragma once
#include <QtCore/QString>

class Library;

namespace velmora {

void organiseThread(Library *library, const QString &albumDbPath);
void reIdentifyRun(Library *library, const QString &albumDbPath);
void peopleIndexRun(Library *library);

} // namespace velmora
