// The settings screen's records group over stand-ins of the library and the sleeve fetch that the
// tests drive, with the real "art" picture provider asking a stand-in archive on loopback.
#include "art/artprovider.h"
#include "picturefixtures.h"
#include "picturestandins.h"
#include "qmlstandins.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Small enough to be written as QML: each records what the group asked of it. The library's
// threshold keeps its value within 0 to 100 and ignores a value equal to the stored one, as the
// real one does; `writes` counts what it stored.
const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject library: QtObject {
        id: lib
        property var folders: []
        property var folderKeys: []
        property var calls: []
        function note(c) { calls = calls.concat([c]) }
        signal saveFailed(string message)
        function addFolder(p) {}
        function removeFolder(k) {}

        property bool scanning: false
        signal organisePlanReady(var plan)
        property int planAsks: 0
        function organisePlanLater() { planAsks += 1 }
        property string albumDbRefresh: ""

        signal proposalsChanged()
        property int proposalCount: 0
        property var proposalList: []
        property int proposalReads: 0
        property bool dismissAllAnswer: true
        function fetchProposalArt() { note("fetchProposalArt") }
        function proposals(limit) {
            proposalReads += 1
            note("proposals")
            return proposalList.slice(0, limit === undefined ? 200 : limit)
        }
        function acceptProposal(d) { note("accept " + d); return true }
        function dismissProposal(d) { note("dismiss " + d); return true }
        function dismissAllProposals() { note("dismissAll"); return dismissAllAnswer }

        property bool librarianStopped: false
        property var organiseLog: []
        property string scanPhase: ""
        property int scanDone: 0
        property int scanTotal: 0
        property int scanEtaSec: -1
        function stopForNow() { note("stopForNow") }
        function lookAgain() { note("lookAgain") }
        function organiseLibrary() { note("organiseLibrary") }
        function startOver() { note("startOver") }

        property int storedShare: 30
        property int writes: 0
        property int genreMinShare: 30
        onGenreMinShareChanged: {
            var c = Math.max(0, Math.min(100, genreMinShare))
            if (c !== storedShare) {
                storedShare = c
                writes += 1
            }
            genreMinShare = storedShare
        }

        property var uncertainList: []
        property int uncertainReads: 0
        function uncertainAlbums() { uncertainReads += 1; return uncertainList.slice() }
        function answerUncertain(d, itIs) {
            note("answer " + d + " " + itIs)
            uncertainList = uncertainList.filter(function (r) { return r.dir !== d })
            return true
        }

        function reset() {
            calls = []; scanning = false; planAsks = 0; albumDbRefresh = ""
            proposalCount = 0; proposalList = []; proposalReads = 0; dismissAllAnswer = true
            librarianStopped = false; organiseLog = []; scanPhase = ""; scanDone = 0; scanTotal = 0
            scanEtaSec = -1; storedShare = 30; genreMinShare = 30; writes = 0
            uncertainList = []; uncertainReads = 0
        }
    }
    property QtObject sleeves: QtObject {
        signal coverFetchChanged()
        signal coversPendingChanged()
        property bool coversFetching: false
        property int coverFetchDone: 0
        property int coverFetchTotal: 0
        property int uncertainCount: 0
        function reset() { coversFetching = false; coverFetchDone = 0; coverFetchTotal = 0; uncertainCount = 0 }
    }
    property QtObject engine: StandInEngine {}
    property QtObject remote: StandInRemote {}
    property QtObject mbdl: QtObject {
        property bool active: false
        property bool checking: false
        property bool failed: false
        property bool catalogueNamed: true
        property bool appAhead: false
        property bool appNewer: false
        property bool appSame: false
        property bool appKnown: false
        property bool appFromPackage: false
        property var appCheckedAt: 0
        property string appLatest: ""
        property string appDay: ""
        property string appNewsDay: ""
        property string appPage: ""
        property string localDay: ""
        signal changed()
        function checkApp() {}
    }
}
)";

// The shared stand-ins of the settings tests.
const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

// The stand-ins, and the pictures the guesses and proposals show: the archive with a front for
// every release of the tests and a back only for "withback", and two sleeves as files.
class Setup : public QmlStandIns
{
    Q_OBJECT
    std::unique_ptr<PictureStandIns> m_archive;

public:
    // Construction only hands the text and the type directory to the base and stores a hook; the
    // archive, the provider and the sleeve files are made when the hook is called with an engine.
    Setup()
        : QmlStandIns(standIns, {}, standInTypes)
    {
        // The hook captures this because the archive has to outlive the call: it is kept in
        // m_archive, while a local one would be gone before a test asked for a picture. Should the
        // hook run again, the assignment replaces the earlier archive and destroys it.
        more = [this](QQmlEngine *engine, QObject *) {
            m_archive = std::make_unique<PictureStandIns>();
            // qFatal ends the program, so a failed start shows up once with its reason and not as
            // many tests with missing pictures.
            if (!m_archive->isValid())
                qFatal("the stand-in archive did not start: %s", qPrintable(m_archive->error()));
            // Each release gets one red square at its own path, for example
            // "release/frontonly/front-500". A release that a new test shows with a front has to
            // be added to this list.
            for (const char *release : {"withback", "frontonly", "second"})
                m_archive->serve(PictureStandIns::Archive, QStringLiteral("release/%1/front-500").arg(QLatin1String(release)),
                                 pictureBytes(500, 500, "JPG", Qt::red));
            // Blue, where the fronts are red, so the colour alone tells which side of "withback"
            // was drawn.
            m_archive->serve(PictureStandIns::Archive, QStringLiteral("release/withback/back-500"),
                             pictureBytes(500, 500, "JPG", Qt::blue));
            // The opposite case: "nofront" is absent from the loop above, so it has a back and no
            // front registered here. Its green matches neither of the other two colours.
            m_archive->serve(PictureStandIns::Archive, QStringLiteral("release/nofront/back-500"),
                             pictureBytes(500, 500, "JPG", Qt::green));
            engine->addImageProvider(QStringLiteral("art"), new ArtImageProvider);

            // One sleeve twice as wide as high, one square.
            const QString wide = QDir::homePath() + QStringLiteral("/wide.png");
            // Both names are fixed and lie directly in the home directory, so a later run writes
            // over the same two files and does not pile up new ones.
            const QString square = QDir::homePath() + QStringLiteral("/square.png");
            // The sizes carry the shapes: 232 by 116 is exactly two to one and 116 by 116 is
            // square. With equal heights, only the width differs between the two.
            for (const auto &[path, bytes] : {std::pair{wide, pictureBytes(232, 116, "PNG")}, std::pair{square, pictureBytes(116, 116, "PNG")}}) {
                // The file is local to the loop body, so it is flushed and closed at the end of
                // each turn, before its address is given to QML below.
                QFile f(path);
                // The order of the test matters: write is tried only after open succeeded. It
                // returns the number of bytes taken or -1, so comparing with the full size catches
                // a short write as well as an error.
                if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                    qFatal("could not write %s", qPrintable(path));
            }
            engine->rootContext()->setContextProperty(QStringLiteral("wideSleeve"), QUrl::fromLocalFile(wide).toString());
            // The value is published as a string, so a test can put it in a record's picture field
            // or compare it with one without converting a url first.
            engine->rootContext()->setContextProperty(QStringLiteral("squareSleeve"), QUrl::fromLocalFile(square).toString());
        };
    }

public slots:
    // Qt Quick Test finds this slot by its name through the meta-object, so it has to keep the
    // name, stay a slot and stay in a Q_OBJECT class; renamed, it would silently not be called. It
    // is called once the QML tests have finished, while m_archive still exists. quit is static, so
    // no pointer to the provider, which the engine owns, is needed.
    void cleanupTestCase() { ArtImageProvider::quit(); }
};

} // namespace

// Setup is declared in this source file, so its meta-object code comes from the moc include at the
// end; without that include the program would not link.
int main(int argc, char **argv)
{
    // It must live through the whole run, since the stored hook points back at it. When main
    // returns, its archive is destroyed first and the QmlStandIns base after it.
    Setup setup;
    // The hook and the cleanup slot both take effect inside this call. Its result becomes the exit
    // code, so a failing test makes the program report failure.
    return runQuickTest(argc, argv, "settingsrecords", VELMORA_SOURCE_DIR "/tests/app/settings/records", setup);
}

#include "tst_settingsrecords.moc"
