#include "testmain.h"

#include "librarian/librarian.h"
#include "library/library.h"
#include "records/recordsfolder.h"

#include <QtCore/QDir>
#include <cstdlib>

namespace velmora::test {

IsolatedHome::IsolatedHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"))
{
    if (!m_dir.isValid())
        return;
    const QString root = m_dir.path();
    const struct { const char *name; const char *sub; } vars[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    for (const auto &v : vars) {
        const QString p = root + QLatin1String(v.sub);
        QDir().mkpath(p);
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(v.name, p.toLocal8Bit());
    }
    mb::setDataDir(root + QStringLiteral("/.local/share/velmora"));
}

void holdOwnLooks()
{
    // A look that started by itself three seconds after a library opened would land in the middle
    // of whatever a slow test is doing; tests ask for their looks.
    Library::setFirstLookFallbackMs(-1);
    // Libraries opened in tests organise as the program's do.
    Librarian::install();
}

QString programPath()
{
    return QStringLiteral(VELMORA_BINARY_DIR "/velmora");
}

} // namespace velmora::test
