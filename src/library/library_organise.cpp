#include "library.h"

#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

void Library::GuiReaderDeleter::operator()(velmora::mb::Matcher *reader) const
{
    delete reader;
}

void Library::noteOrganise(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[organise] ") + text;
    QMetaObject::invokeMethod(this, [this, text]() { addOrganiseLine(text); }, Qt::QueuedConnection);
}

void Library::addOrganiseLine(const QString &text)
{
    // Progress lines of one run replace each other, so a long run leaves a short log.
    static const QRegularExpression counted(QStringLiteral("^\\d+ of \\d+ "));
    if (!m_organiseLog.isEmpty() && counted.match(text).hasMatch() && counted.match(m_organiseLog.constLast()).hasMatch())
        m_organiseLog.last() = text;
    else
        m_organiseLog.append(text);
    Q_EMIT organiseLogChanged();
}

void Library::setPrepProblem(const QString &text)
{
    QMetaObject::invokeMethod(this, [this, text]() { takePrepProblem(text); }, Qt::QueuedConnection);
}

void Library::takePrepProblem(const QString &text)
{
    if (text == m_prepProblem)
        return;
    m_prepProblem = text;
    Q_EMIT prepProblemChanged();
}

velmora::mb::Matcher *Library::guiMatcher()
{
    if (m_guiReader)
        return m_guiReader.get();
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    m_guiReader.reset(new velmora::mb::Matcher(path));
    if (!m_guiReader->isOpen()) {
        m_guiReader.reset();
        return nullptr;
    }
    return m_guiReader.get();
}
