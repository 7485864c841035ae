// A library built without a librarian: the window's organise requests do nothing and answer
// empty, and the log says once why.
#include "library/library.h"
#include "library/librarianport.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtTest/QSignalSpy>

using namespace velmora;

class TestLibrarianAbsent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answersEmptyAndSaysSoOnce();
    void forwardsToItsLibrarianAndClosesIt();

private:
    QTemporaryDir m_mounts;
};

namespace {
const QString absent = QStringLiteral("[organise] no librarian in this build");

// Stands in for a librarian, counting what the library forwards to it.
class CountingLibrarian final : public LibrarianPort
{
public:
    CountingLibrarian(int *made, int *closedWhenGone) : m_closedWhenGone(closedWhenGone) { ++*made; }
    ~CountingLibrarian() override { *m_closedWhenGone = closed; }
    QStringList organiseLog() const override { return {QStringLiteral("counted")}; }
    QString prepProblem() const override { return {}; }
    void noteOrganise(const QString &) override {}
    void setPrepProblem(const QString &) override {}
    void organiseLibrary() override { ++organiseAsked; }
    void organiseWhenFreeLater() override {}
    void organiseWhenFree() override {}
    void askAgainUnresolved() override {}
    bool takeAskAgainPending() override { return false; }
    QVariantMap organisePlan() override { return {}; }
    void organisePlanLater() override {}
    int proposalCount() const override { return 7; }
    void refreshProposalCount() override {}
    void organiseFinished(bool, bool) override {}
    void reIdentifyFinished() override {}
    void peopleIndexFinished(int) override {}
    void indexPeople() override {}
    void reIdentify() override {}
    void lookAgain() override {}
    qint64 buildDone() const override { return 0; }
    qint64 buildTotal() const override { return 0; }
    bool unstoppable() const override { return false; }
    QVariantList proposals(int) override { return {}; }
    bool acceptProposal(const QString &) override { return false; }
    bool acceptAllProposals() override { return false; }
    bool dismissProposal(const QString &) override { return false; }
    bool dismissAllProposals() override { return false; }
    void fetchProposalArt() override {}
    QVariantList uncertainAlbums() override { return {}; }
    bool answerUncertain(const QString &, bool) override { return false; }
    int suggestedNamesState(const QString &) const override { return 0; }
    bool toggleSuggestedNames(const QString &) override { return false; }
    QString albumDbRefresh() const override { return {}; }
    void setAlbumDbRefresh(const QString &) override {}
    int organiseFound(QSqlDatabase &, const QStringList &) override { return 0; }
    int heldBackCount() const override { return 0; }
    void regions(QSqlDatabase &) override {}
    void close() override { ++closed; }
    int organiseAsked = 0;
    int closed = 0;

private:
    int *m_closedWhenGone;
};
} // namespace

void TestLibrarianAbsent::initTestCase()
{
    test::lib::useRootOnlyMounts(m_mounts);
}

void TestLibrarianAbsent::answersEmptyAndSaysSoOnce()
{
    Library::setLibrarianMaker({});
    test::LogCollector log;
    Library lib;
    lib.waitForTidy();
    QCOMPARE(lib.librarian(), nullptr);
    QCOMPARE(log.count(absent), 0); // nothing asked yet, nothing said

    QSignalSpy scanning(&lib, &Library::scanningChanged);
    lib.organiseLibrary();
    lib.askAgainUnresolved();
    lib.reIdentify();
    lib.indexPeople();
    QVERIFY(!lib.scanning());
    QCOMPARE(scanning.count(), 0);
    QCOMPARE(lib.organiseLog(), QStringList());
    QCOMPARE(lib.prepProblem(), QString());
    QCOMPARE(lib.proposalCount(), 0);
    QCOMPARE(lib.proposals(), QVariantList());
    QVERIFY(!lib.acceptProposal(QStringLiteral("@1/A")));
    QVERIFY(!lib.answerUncertain(QStringLiteral("@1/A"), true));
    QCOMPARE(lib.suggestedNamesState(QStringLiteral("@1/A")), 0);
    QVERIFY(!lib.toggleSuggestedNames(QStringLiteral("@1/A")));
    QCOMPARE(lib.organisePlan(), QVariantMap());
    QCOMPARE(lib.heldBackCount(), 0);
    QVERIFY(!lib.unstoppable());
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    QCOMPARE(lib.organiseFound(db, {QStringLiteral("@1/A")}), 0);
    QCOMPARE(log.count(absent), 1);
}

void TestLibrarianAbsent::forwardsToItsLibrarianAndClosesIt()
{
    int made = 0;
    int closedWhenGone = -1;
    CountingLibrarian *last = nullptr;
    Library::setLibrarianMaker([&made, &closedWhenGone, &last](Library &) {
        auto librarian = std::make_unique<CountingLibrarian>(&made, &closedWhenGone);
        last = librarian.get();
        return librarian;
    });
    {
        Library lib;
        lib.waitForTidy();
        QCOMPARE(made, 1);
        QCOMPARE(lib.librarian(), last);
        lib.organiseLibrary();
        QCOMPARE(last->organiseAsked, 1);
        QCOMPARE(lib.organiseLog(), QStringList{QStringLiteral("counted")});
        QCOMPARE(lib.proposalCount(), 7);
        QCOMPARE(last->closed, 0);
    }
    // The library closed its librarian once, before the librarian itself went.
    QCOMPARE(closedWhenGone, 1);
    Library::setLibrarianMaker({});
}

VELMORA_TEST_MAIN(TestLibrarianAbsent)
#include "tst_librarianabsent.moc"
