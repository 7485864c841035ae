/*
 * Ends a look at the catalogue at once as a failure: checkApp sets m_failed and emits changed on
 * every call, though it logs its line once per process.
 */
#include "app/startup/programnotice.h"

#include <QtCore/QDebug>

ProgramNotice::ProgramNotice(QObject *parent) : QObject(parent)
{
    qInfo().noquote() << QStringLiteral(
        "[records] stand-in: the catalogue's program notice is not read in this build; no security notice can show");
}

void ProgramNotice::checkApp()
{
    static bool said = false;
    if (!said) {
        said = true;
        qInfo().noquote() << QStringLiteral(
            "[records] stand-in: this build has no catalogue to look in for a new Velmora version");
    }
    m_failed = true;
    emit changed();
}
