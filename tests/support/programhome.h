// The built program's home for a test: its configuration, data and cache folders below one folder
// of the test's, no system bus, and the settings file the test writes before the program starts;
// and the steps of pairing the tests' own phone with the program's pairing window.
#pragma once
#include "childprogram.h"
#include "phonerun.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

namespace velmora::test {

class ProgramHome
{
public:
    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const { return m_folder; }
    // A variable every child of this home gets as well.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }
    void use(ChildProgram &child) const;

    // The settings a test starts from: the music folder, the first run done, the remote on port,
    // then the extra values.
    void writeSettings(const QString &music, int port, const QVariantMap &extra = {}) const;
    QVariant setting(const QString &key) const;
    // Runs the program's "--scan" to its end; false (its error output warned) when it failed.
    bool scan() const;
    // The program's settings file in this home.
    QString settingsFile() const;

private:

    QString m_folder;
    QHash<QString, QString> m_variables;
};

// Ends the program as a desktop session does; false when it still ran after 30 s.
bool stopProgram(ChildProgram &child);
// The object of a JSON file, or an empty one while the file is missing or unreadable.
QJsonObject readJsonObject(const QString &file);
// The phone of the state file, saying "Desk phone", pairs with the code of the pairing window.
PhoneEvents pairWithProgram(int port, const QString &phoneState, const QJsonObject &pairing,
                            const QString &pinCert = QString());

// The built program over an empty music folder below folder, its remote on a free port with the
// extra settings, started with a pairing window and paired with the tests' phone ("Desk phone").
struct PairedProgram
{
    ProgramHome home;
    ChildProgram child;
    int port = 0;
    QJsonObject pairing; // the pairing file: "pin", "certFp", "pairPayload"...
    QString phoneState;  // the paired phone's state file
    QString certFp() const { return pairing.value(QLatin1String("certFp")).toString(); }
    // False, with the program's error output warned, when it did not start or pair.
    bool start(const QString &folder, const QVariantMap &extra = {});
};

} // namespace velmora::test
