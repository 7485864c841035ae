// A folder held open by the thread that reads its files: while it is held, the thread's file
// checks and opens below it go relative to the folder's descriptor, so the kernel does not walk
// the whole path again for every file of the folder.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::platform {

class OpenFolder
{
public:
    // Holds folder (an absolute path) open for this thread until the end of the scope; scopes
    // nest, the innermost one counting. Nothing changes when the folder cannot be opened.
    explicit OpenFolder(const QString &folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    // The descriptor of the folder this thread holds when path names an entry directly inside it,
    // with the entry's name in file-system encoding; -1 otherwise.
    static int holding(const QString &path, QByteArray *name);

private:
    QString m_prefix; // the folder with a slash at its end
    int m_fd = -1;
    const OpenFolder *m_outer = nullptr;
};

} // namespace velmora::platform
