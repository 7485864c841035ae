// "compare" for QML tests that run without an audio engine: nothing is ever compared.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace velmora::test {

class CompareStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString ownerKind READ empty NOTIFY changed)
    Q_PROPERTY(QString ownerName READ empty NOTIFY changed)
    Q_PROPERTY(QString pageDir READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList picks READ picks NOTIFY changed)
    Q_PROPERTY(QString song READ empty NOTIFY changed)
    Q_PROPERTY(QString endWhy READ empty NOTIFY changed)
    Q_PROPERTY(bool blindOn READ no NOTIFY changed)
    Q_PROPERTY(bool blindIntro READ no NOTIFY changed)
    Q_PROPERTY(bool blindDone READ no NOTIFY changed)
    Q_PROPERTY(int blindRound READ zero NOTIFY changed)
    Q_PROPERTY(int blindRounds READ zero NOTIFY changed)
    Q_PROPERTY(QVariantMap resumePoint READ resumePoint NOTIFY changed)

public:
    explicit CompareStandIn(QObject *parent = nullptr) : QObject(parent) {}
    QString phase() const { return QStringLiteral("idle"); }
    QString empty() const { return QString(); }
    QVariantList picks() const { return {}; }
    bool no() const { return false; }
    int zero() const { return 0; }
    QVariantMap resumePoint() const { return {}; }
    Q_INVOKABLE void stop() {}
    Q_INVOKABLE void clearResume() {}

signals:
    void changed();
};

} // namespace velmora::test
