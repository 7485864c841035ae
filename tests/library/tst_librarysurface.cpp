// What QML can reach on "library": a missing invokable, a changed argument type or a property
// without its change signal compiles fine and only fails in the window, so the surface of the
// library's own members is checked here through the meta-object, as QML sees it.
#include "library/library.h"
#include "library/listener/uivars.h"
#include "testmain.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>

// Builds one Library for the whole run and compares its meta-object with tables of expected
// signatures, types and change signals. Where a slot has a partner ending in _data, the partner
// fills the rows and Qt Test runs the slot once for each row. These tables work one way: they
// prove that what they name is there, not that nothing else is. Only noSlots walks the class's own
// methods by itself. The last test calls a setter by name on the same instance and reads the
// result back through plain C++.
class TestLibrarySurface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void methods_data();
    void methods();
    void noSlots();
    void signalsOfTheSurface_data();
    void signalsOfTheSurface();
    void properties_data();
    void properties();
    void switchesAreKept();

private:
    // Shared by all tests, so a value that one test sets is still there for the tests after it.
    Library *m_lib = nullptr;
};

void TestLibrarySurface::initTestCase()
{
    // It has no QObject parent, so cleanupTestCase has to delete it.
    m_lib = new Library;
    // Waits once here, so the tests need no waits of their own.
    m_lib->waitForTidy();
}

void TestLibrarySurface::cleanupTestCase()
{
    delete m_lib;
}

void TestLibrarySurface::methods_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("result");
    // The texts must be in Qt's normalized form, because the lookup compares them exactly: no
    // spaces, no parameter names, and a const QString & parameter written as plain QString. An
    // invokable with a default argument is listed by moc once with it and once without. That is
    // why names such as uiInt stand here both with and without the last argument: dropping the
    // default would lose the short form that QML callers may use.
    const QList<QPair<const char *, const char *>> rows = {
        {"someCover()", "QString"}, {"foundCoverCount()", "int"}, {"lookingAt(QString)", "void"},
        {"tracksFor(QString)", "QVariantList"}, {"albumByDir(QString)", "QVariantMap"},
        {"albumsUnder(QString)", "QVariantList"}, {"setListening(bool)", "void"}, {"stopForNow()", "void"},
        {"freshStart()", "QString"}, {"setAlbumTags(QString,QString,QString,QString)", "QString"},
        {"setTrackTitle(QString,int,QString)", "QString"}, {"setTrackArtist(QString,int,QString)", "QString"},
        {"clock(double)", "QString"}, {"trackClock(QString)", "QString"},
        {"composerTarget(QString,QStringList)", "QString"}, {"uiMark(QString)", "void"},
        {"writeTagsToFiles(QString,QStringList)", "QString"}, {"revertFileTags(QString,QStringList)", "QString"},
        {"hasFileBackup(QString)", "bool"}, {"fileWriteInfo(QString)", "QVariantMap"}, {"fold(QString)", "QString"},
        {"addFolder(QString)", "void"}, {"removeFolder(QString)", "void"},
        {"relocateFolder(QString,QString,bool)", "QString"}, {"relocateFolder(QString,QString)", "QString"},
        {"answerMoved(QString,bool)", "void"}, {"undoMove(QString)", "void"}, {"folderInfo(QString)", "QVariantMap"},
        {"notePlayed(QString,QString,QString)", "void"}, {"notePlayed(QString,QString)", "void"},
        {"artistRecent(QString,int)", "bool"}, {"genreRecent(QString,int)", "bool"},
        {"createPlaylist(QString)", "void"}, {"deletePlaylist(QString)", "void"},
        {"addToPlaylist(QString,QVariantList)", "void"}, {"removeFromPlaylist(QString,int)", "void"},
        {"removeManyFromPlaylist(QString,QVariantList)", "void"}, {"moveInPlaylist(QString,int,int)", "void"},
        {"uiInt(QString,int)", "int"}, {"uiInt(QString)", "int"}, {"setUiInt(QString,int)", "void"},
        {"uiVar(QString,QVariant)", "QVariant"}, {"uiVar(QString)", "QVariant"}, {"setVersionsShelf(bool)", "void"},
        {"setShowComposers(bool)", "void"}, {"uiBool(QString,bool)", "bool"}, {"uiBool(QString)", "bool"},
        {"setMixtape(QString,bool)", "bool"}, {"isMixtape(QString)", "bool"}, {"checkMusicHealth()", "void"},
        {"stopMusicHealth()", "void"}, {"musicIsLocal()", "bool"}, {"setAllHere(QString,bool)", "bool"},
        {"notAllHere(QString)", "bool"}, {"notAllHereFile(QString)", "QString"},
        {"notAllHereFiles(QString)", "QStringList"}, {"notAllHereWhys(QString)", "QVariantMap"},
        {"setUiVar(QString,QVariant)", "void"},
        {"suggestedNamesState(QString)", "int"}, {"toggleSuggestedNames(QString)", "bool"}, {"coverNote(QString)", "QString"},
    };
    // The signature doubles as the row's name, so a failure says at once which member is
    // concerned.
    for (const auto &r : rows)
        QTest::newRow(r.first) << QByteArray(r.first) << QByteArray(r.second);
}

void TestLibrarySurface::methods()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, result);
    const QMetaObject *mo = m_lib->metaObject();
    // The lookup goes by name and parameter types alone and gives -1 when nothing matches. The
    // return type is no part of it and is compared separately below.
    const int index = mo->indexOfMethod(signature.constData());
    QVERIFY2(index >= 0, signature.constData());
    const QMetaMethod m = mo->method(index);
    // A slot or signal with the same signature would be found by the lookup too; only a
    // Q_INVOKABLE has the type Method.
    QCOMPARE(m.methodType(), QMetaMethod::Method);
    QCOMPARE(m.access(), QMetaMethod::Public);
    // For a method that returns nothing typeName gives "void", not an empty text, so the table
    // spells it out.
    QCOMPARE(QByteArray(m.typeName()), result);
}

// QML may call a slot as freely as an invokable: the engine's hand-overs stay out of its reach.
void TestLibrarySurface::noSlots()
{
    const QMetaObject *mo = m_lib->metaObject();
    // Starts at methodOffset to pass over inherited methods: QObject itself brings slots such as
    // deleteLater, which would fail the check.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        QVERIFY2(mo->method(i).methodType() != QMetaMethod::Slot, mo->method(i).methodSignature().constData());
}

void TestLibrarySurface::signalsOfTheSurface_data()
{
    QTest::addColumn<QByteArray>("signature");
    // Parameter types belong to the signature here, so a changed argument of found or relocateAsk
    // fails as surely as a missing signal.
    for (const char *s : {"shelvesChanged()", "albumCountChanged()", "foundChanged()", "settingUpChanged()",
                          "found(QString,QString,QString,QString,QString)", "recencyChanged()", "foldersChanged()",
                          "cacheChanged()", "scanProgressChanged()", "markTickChanged()", "healthChanged()",
                          "tidyingChanged()", "dbNoteChanged()", "placeNoteChanged()", "saveFailed(QString)",
                          "relocateAsk(QString,QString,int,int)", "relocateDone(QString,QString)", "playlistsChanged()"})
        QTest::newRow(s) << QByteArray(s);
}

void TestLibrarySurface::signalsOfTheSurface()
{
    QFETCH(QByteArray, signature);
    // indexOfSignal looks at signals only, so an invokable of the same signature does not satisfy
    // it.
    const int index = m_lib->metaObject()->indexOfSignal(signature.constData());
    QVERIFY2(index >= 0, signature.constData());
}

void TestLibrarySurface::properties_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("notify"); // empty: constant
    // The notify column holds bare signal names without parentheses, unlike the signal table
    // above, because it is compared with QMetaMethod::name().
    const QList<std::tuple<const char *, const char *, const char *>> rows = {
        {"albumCount", "int", "albumCountChanged"}, {"genreCrateMin", "int", "albumCountChanged"},
        {"faceOrder", "QStringList", ""}, {"uiWords", "QVariantMap", ""},
        {"foundAlbums", "int", "foundChanged"}, {"foundFiles", "int", "foundChanged"},
        {"foundArtists", "int", "foundChanged"}, {"foundIdentified", "int", "foundChanged"},
        {"settingUp", "bool", "settingUpChanged"}, {"folders", "QStringList", "foldersChanged"},
        {"folderKeys", "QStringList", "foldersChanged"}, {"scanPhase", "QString", "scanProgressChanged"},
        {"scanDone", "int", "scanProgressChanged"}, {"scanTotal", "int", "scanProgressChanged"},
        {"scanEtaSec", "int", "scanProgressChanged"}, {"scanRoot", "QString", "scanProgressChanged"},
        {"markTick", "int", "markTickChanged"}, {"healthRunning", "bool", "healthChanged"},
        {"healthDone", "int", "healthChanged"}, {"healthTotal", "int", "healthChanged"},
        {"healthFound", "int", "healthChanged"}, {"healthNote", "QString", "healthChanged"},
        {"tidying", "bool", "tidyingChanged"}, {"dbNote", "QString", "dbNoteChanged"},
        {"placeNote", "QString", "placeNoteChanged"}, {"tidyingNote", "QString", "tidyingChanged"},
        {"playlists", "QVariantList", "playlistsChanged"}, {"historyTick", "int", "recencyChanged"},
        {"librarianStopped", "bool", "cacheChanged"},
        {"albumDbRefresh", "QString", "albumDbRefreshChanged"},
    };
    for (const auto &[name, type, notify] : rows)
        QTest::newRow(name) << QByteArray(name) << QByteArray(type) << QByteArray(notify);
}

void TestLibrarySurface::properties()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, notify);
    const QMetaObject *mo = m_lib->metaObject();
    // This check must come before the setProperty call below: for an undeclared name setProperty
    // also returns false, but adds a dynamic property, so a missing property would look like a
    // refused write.
    const int index = mo->indexOfProperty(name.constData());
    QVERIFY2(index >= 0, name.constData());
    const QMetaProperty p = mo->property(index);
    QCOMPARE(QByteArray(p.typeName()), type);
    QVERIFY(p.isReadable());
    // Only the shelf threshold may be written from QML; every other write is refused.
    QVERIFY(!p.isWritable());
    // Writes back the value just read, so even a write that went through would leave the shared
    // Library as it was.
    const QVariant before = m_lib->property(name.constData());
    QVERIFY(!m_lib->setProperty(name.constData(), before));
    if (notify.isEmpty()) {
        // A property without a signal has to be declared CONSTANT; otherwise QML warns that a
        // binding to it cannot be updated.
        QVERIFY(p.isConstant());
        QVERIFY(!p.hasNotifySignal());
    } else {
        QVERIFY(p.hasNotifySignal());
        // Comparing the name catches a property tied to another property's signal, which would
        // compile and leave its bindings stale.
        QCOMPARE(p.notifySignal().name(), notify);
    }
}

void TestLibrarySurface::switchesAreKept()
{
    // Both switches start on, follow the window at once and are kept as UI values for the next run.
    QVERIFY(m_lib->uiVars().versionsShelf());
    // Calls by name as QML does; the result is false when no such invokable takes a bool. The
    // object lives in this thread, so the call has finished before the next line reads the switch.
    QVERIFY(QMetaObject::invokeMethod(m_lib, "setVersionsShelf", Q_ARG(bool, false)));
    QVERIFY(!m_lib->uiVars().versionsShelf());
    // The fallback is the opposite of the expected value, so a value that was never stored would
    // give true and fail here. The check after switching on again does the same with false.
    QCOMPARE(m_lib->uiBool("versionsShelf", true), false);
    // Also puts the switch back on, the state the test began with.
    QVERIFY(QMetaObject::invokeMethod(m_lib, "setVersionsShelf", Q_ARG(bool, true)));
    QVERIFY(m_lib->uiVars().versionsShelf());
    QCOMPARE(m_lib->uiBool("versionsShelf", false), true);
}

VELMORA_TEST_MAIN(TestLibrarySurface)
#include "tst_librarysurface.moc"
