#include "app/startup/programnotice.h"

#include <QtCore/QDebug>

ProgramNotice::ProgramNotice(QObject *parent) : QObject(parent)
{
    qInfo().noquote() << QStringLiteral(
        "[records] stand-in: the catalogue's program notice is not read in this build; no security notice can show");
}
