/*
 * Checks how FFmpeg's log lines reach the application's log and how errors of one watched decoder
 * are counted. Real av_log calls go through the installed routing into Qt's message system, where
 * a capturing handler collects what is passed on. The routing has to be installed before the first
 * FFmpeg call, so the one-time setup does that and then creates two decoder contexts that all
 * cases share. The handlers and the watched decoder are set afresh around each case and each data
 * row.
 */
#include "common/ffmpeglog.h"
#include "common/ffmpegload.h"
#include "common/runlog.h"
#include "testmain.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using namespace velmora;

namespace {

QStringList passedOn;

void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The text is filled in last, so a percent sign in it is not taken for a place marker.
    passedOn.append(QStringLiteral("%1 %2").arg(int(type)).arg(text));
}

struct CodecContextFree
{
    // The parameter is a copy of the pointer; avcodec_free_context needs its address because it
    // also sets it to null.
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;

// The decoder is never opened: an allocated context is enough for av_log to name it in the prefix.
CodecContext flacDecoderContext()
{
    return CodecContext(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_FLAC)));
}

QString prefixOf(const void *context)
{
    return QString::asprintf("[flac @ %p] ", context);
}

} // namespace

class TestFfmpegLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void routing_data();
    void routing();
    void fragmentsBecomeLinesOfTheirOwn();
    void longMessageIsCut();
    void nothingWatchedNothingCounted();

private:
    QtMessageHandler m_framework = nullptr;
    CodecContext m_watched;
    CodecContext m_other;
};

namespace {

// Whether the process has a library of that name mapped, without mapping it.
bool mapped(const char *name)
{
    // RTLD_NOLOAD yields null for a library that is not loaded yet. A handle that does come back
    // adds a reference, which dlclose gives up again.
    void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

void TestFfmpegLog::initTestCase()
{
    // FFmpeg opens at the first call into it; routing its log, set before, holds from then on
    // (the cases below see the routed lines only if it does).
    QVERIFY(!ffmpeg::isOpen());
    installFfmpegLogRouting();
    // Installing the routing must not itself load FFmpeg; the allocation below is the first real
    // call.
    QVERIFY(!ffmpeg::isOpen());
    QVERIFY(!mapped("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)));
    m_watched = flacDecoderContext();
    QVERIFY(ffmpeg::isOpen());
    QVERIFY(mapped("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)));
    m_other = flacDecoderContext();
    QVERIFY(m_watched && m_other);
}

void TestFfmpegLog::init()
{
    passedOn.clear();
    // The capture goes in before installLogHandler, so that the application's handler sits on top
    // and hands lines down to it. The other way round, the capture would replace that handler and
    // the session log would miss the lines.
    m_framework = qInstallMessageHandler(capture);
    installLogHandler();
    watchDecodeErrors(m_watched.get());
}

void TestFfmpegLog::cleanup()
{
    watchDecodeErrors(nullptr);
    // Gives Qt Test its own handler back, the one init() received when it put the capture in
    // place.
    qInstallMessageHandler(m_framework);
}

void TestFfmpegLog::routing_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("who"); // 0 no context, 1 the watched decoder, 2 another decoder
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged"); // after "[ffmpeg] " and FFmpeg's prefix; empty: dropped
    QTest::addColumn<int>("counted");

    QTest::newRow("error of the watched decoder") << AV_LOG_ERROR << 1 << "invalid subframe padding\n"
                                                  << "invalid subframe padding" << 1;
    QTest::newRow("fatal") << AV_LOG_FATAL << 1 << "cannot go on\n" << "cannot go on" << 1;
    QTest::newRow("panic") << AV_LOG_PANIC << 1 << "panic\n" << "panic" << 1;
    QTest::newRow("error of another decoder") << AV_LOG_ERROR << 2 << "other\n" << "other" << 0;
    QTest::newRow("error without context") << AV_LOG_ERROR << 0 << "no class\n" << "no class" << 0;
    // The text says "error" but the level is a warning: the level alone decides.
    QTest::newRow("warning dropped") << AV_LOG_WARNING << 1 << "error: looks grave\n" << "" << 0;
    QTest::newRow("info dropped") << AV_LOG_INFO << 1 << "info\n" << "" << 0;
    QTest::newRow("verbose dropped") << AV_LOG_VERBOSE << 1 << "verbose\n" << "" << 0;
    QTest::newRow("debug dropped") << AV_LOG_DEBUG << 1 << "debug\n" << "" << 0;
    QTest::newRow("trace dropped") << AV_LOG_TRACE << 1 << "trace\n" << "" << 0;
    // Without a context there is no prefix, so trimming leaves nothing to log.
    QTest::newRow("white space only") << AV_LOG_ERROR << 0 << " \t\n" << "" << 0;
    // With a context FFmpeg's prefix alone is left after trimming, so the line is not empty.
    QTest::newRow("white space only, watched") << AV_LOG_ERROR << 1 << " \n" << "" << 1;
}

void TestFfmpegLog::routing()
{
    QFETCH(int, level);
    QFETCH(int, who);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    QFETCH(int, counted);

    void *context = who == 1 ? m_watched.get() : who == 2 ? m_other.get() : nullptr;
    // The counter runs on across rows, so only the difference tells what this call added.
    const int before = decodeErrorCount();
    av_log(context, level, "%s", message.toUtf8().constData());
    QCOMPARE(decodeErrorCount() - before, counted);

    // Both conditions are needed: the last row has an empty text too, yet it is counted and its
    // prefix is logged.
    if (logged.isEmpty() && !counted) {
        QCOMPARE(passedOn, QStringList());
        return;
    }
    const QString text =
        (QStringLiteral("[ffmpeg] ") + (context ? prefixOf(context) : QString()) + logged).trimmed();
    // Fatal and panic are expected as warnings as well; a QtFatalMsg would end the program.
    QCOMPARE(passedOn, QStringList{QStringLiteral("%1 %2").arg(int(QtWarningMsg)).arg(text)});
    QVERIFY(sessionLogText().endsWith(QStringLiteral(" warning ") + text + QLatin1Char('\n')));
}

void TestFfmpegLog::fragmentsBecomeLinesOfTheirOwn()
{
    const int before = decodeErrorCount();
    av_log(m_watched.get(), AV_LOG_ERROR, "first half, ");
    av_log(m_watched.get(), AV_LOG_ERROR, "second half\n");
    const QString prefix = QStringLiteral("%1 [ffmpeg] ").arg(int(QtWarningMsg)) + prefixOf(m_watched.get());
    QCOMPARE(passedOn, (QStringList{prefix + QStringLiteral("first half,"),
                                     prefix + QStringLiteral("second half")}));
    // Each av_log call counts, even one whose text has no line end.
    QCOMPARE(decodeErrorCount() - before, 2);
}

void TestFfmpegLog::longMessageIsCut()
{
    const QByteArray longText(3000, 'x');
    av_log(m_watched.get(), AV_LOG_ERROR, "%s\n", longText.constData());
    QCOMPARE(passedOn.size(), 1);
    const QString prefix = prefixOf(m_watched.get());
    // FFmpeg's prefix counts towards the 1023 characters, "[ffmpeg] " does not. With a prefix of
    // 24 characters, 999 of the 3000 letters remain.
    const QString expected = QStringLiteral("[ffmpeg] ") + prefix + QString(1023 - prefix.size(), QLatin1Char('x'));
    QCOMPARE(passedOn.first(), QStringLiteral("%1 %2").arg(int(QtWarningMsg)).arg(expected));
}

void TestFfmpegLog::nothingWatchedNothingCounted()
{
    watchDecodeErrors(nullptr);
    const int before = decodeErrorCount();
    av_log(m_watched.get(), AV_LOG_ERROR, "logged but not counted\n");
    // Here the context and the watched decoder are both null; that match must not count as an
    // error.
    av_log(nullptr, AV_LOG_ERROR, "nor this\n");
    QCOMPARE(decodeErrorCount(), before);
    QCOMPARE(passedOn.size(), 2);
}

VELMORA_TEST_MAIN(TestFfmpegLog)
#include "tst_ffmpeglog.moc"
