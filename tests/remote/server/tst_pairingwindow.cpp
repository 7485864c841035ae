// The pairing window: its codes, its two minutes, the count of wrong codes that ends it, and that
// one code pairs one device.
#include "remote/server/pairingwindow.h"
#include "testmain.h"

#include <QtCore/QSet>
#include <QtTest/QSignalSpy>

using namespace velmora;
using Verdict = velmora::PairingWindow::Verdict;

Q_DECLARE_METATYPE(velmora::PairingWindow::Verdict)

namespace {

// A six-digit code that is not the window's.
QString otherPin(const QString &pin)
{
    // Adding one modulo a million stays in range, and the padding keeps six digits: "000041" gives
    // "000042" and "999999" gives "000000". The result is well formed, so the window must judge it
    // Wrong and not Malformed.
    const int value = pin.toInt();
    return QStringLiteral("%1").arg((value + 1) % 1000000, 6, 10, QLatin1Char('0'));
}

// Flips the lowest bit of the last byte. The length stays 16, so the secret is wrong by one bit
// but not malformed. The argument must hold at least 16 bytes.
QByteArray otherSecret(const QByteArray &secret)
{
    QByteArray other = secret;
    other[15] = char(other.at(15) ^ 0x01);
    return other;
}

// Lets QCOMPARE print a verdict as a word when it fails. Malformed leaves the switch by break, so
// that each path ends in a return.
const char *verdictName(Verdict v)
{
    switch (v) {
    case Verdict::Accepted:
        return "Accepted";
    case Verdict::Wrong:
        return "Wrong";
    case Verdict::TooManyWrong:
        return "TooManyWrong";
    case Verdict::NotOpen:
        return "NotOpen";
    case Verdict::Malformed:
        break;
    }
    return "Malformed";
}

} // namespace

// Each test makes its own PairingWindow, so counts and codes do not carry over from one test to
// the next. Most tests attach the signal spy after begin(), so that opening the window is not
// counted.
class TestPairingWindow : public QObject
{
    Q_OBJECT

private slots:
    void pinsAreSixUniformDigits();
    void openWindowState();
    void rightCodeClosesTheWindow_data();
    void rightCodeClosesTheWindow();
    void fifthWrongCodeEndsTheWindow();
    void malformedCodesCountNothing_data();
    void malformedCodesCountNothing();
    void closedWindowCountsNothing();
    void windowExpires();
    void beginStartsAfresh();
    void endWhenClosedSaysNothing();
};

void TestPairingWindow::pinsAreSixUniformDigits()
{
    // 20000 draws: every one six ASCII digits; the first digit spreads over all ten values, and
    // codes below 100000 (leading zeros) come up about one time in ten.
    constexpr int draws = 20000;
    int leadingZero = 0;
    int firstDigit[10] = {};
    // The set keeps one copy of each code, so draws minus its size is the number of repeats. About
    // 20000 * 20000 / 2000000 = 200 are expected.
    QSet<QString> distinct;
    for (int i = 0; i < draws; ++i) {
        const QString pin = drawPairingPin();
        QCOMPARE(pin.size(), 6);
        for (const QChar c : pin)
            QVERIFY2(c >= QLatin1Char('0') && c <= QLatin1Char('9'), qPrintable(pin));
        bool ok = false;
        const int value = pin.toInt(&ok);
        QVERIFY(ok && value >= 0 && value < 1000000);
        if (pin.startsWith(QLatin1Char('0')))
            ++leadingZero;
        // digitValue() is a valid index here because the loop above has already shown each
        // character to be an ASCII digit.
        ++firstDigit[pin.at(0).digitValue()];
        distinct.insert(pin);
    }
    // Expected 2000 each; the bounds are over ten standard deviations wide.
    for (int d = 0; d < 10; ++d)
        QVERIFY2(firstDigit[d] > 1500 && firstDigit[d] < 2500, qPrintable(QString::number(firstDigit[d])));
    // Shows that small numbers are padded and not left out of the draw.
    QVERIFY(leadingZero > 0);
    // With a million values, 20000 draws repeat only a few hundred times.
    QVERIFY2(distinct.size() > draws - 600, qPrintable(QString::number(distinct.size())));
}

void TestPairingWindow::openWindowState()
{
    PairingWindow window;
    QVERIFY(!window.isOpen());
    QVERIFY(window.pin().isEmpty());
    QVERIFY(window.secret().isEmpty());
    QCOMPARE(window.secondsLeft(), 0);

    QSignalSpy changed(&window, &PairingWindow::changed);
    window.begin();
    QCOMPARE(changed.size(), 1);
    QVERIFY(window.isOpen());
    QCOMPARE(window.pin().size(), 6);
    QCOMPARE(window.secret().size(), 16);
    // Just opened: two whole minutes, the started second counting as one.
    QCOMPARE(window.secondsLeft(), 120);

    const QString firstPin = window.pin();
    const QByteArray firstSecret = window.secret();
    // Opening an open window is one change, not an end followed by a beginning: the signal count
    // goes from 1 to 2.
    window.begin();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(window.secondsLeft(), 120);
    // With 16 random bytes a repeat is out of the question in practice, unlike with the PIN, so
    // this check needs no condition.
    QVERIFY(window.secret() != firstSecret);
    // The old codes stop working when the window is opened again (the PIN may repeat by chance).
    if (window.pin() != firstPin)
        QCOMPARE(window.tryCode(firstPin, QByteArray()), Verdict::Wrong);
    // A caller gives either a PIN or a secret and leaves the other empty. The old secret has the
    // right form and is therefore counted as Wrong.
    QCOMPARE(window.tryCode(QString(), firstSecret), Verdict::Wrong);
    QVERIFY(window.isOpen());
}

void TestPairingWindow::rightCodeClosesTheWindow_data()
{
    QTest::addColumn<bool>("bySecret");
    QTest::newRow("six digits") << false;
    QTest::newRow("secret of the link") << true;
}

void TestPairingWindow::rightCodeClosesTheWindow()
{
    QFETCH(bool, bySecret);
    PairingWindow window;
    window.begin();
    // Both codes are copied before the attempt because the window empties its own when it closes.
    const QString pin = window.pin();
    const QByteArray secret = window.secret();
    QSignalSpy changed(&window, &PairingWindow::changed);

    // One wrong code first: it counts, the window stays.
    const Verdict wrong = bySecret ? window.tryCode(QString(), otherSecret(secret)) : window.tryCode(otherPin(pin), {});
    QCOMPARE(wrong, Verdict::Wrong);
    QCOMPARE(window.wrongCodes(), 1);
    QVERIFY(window.isOpen());

    const Verdict right = bySecret ? window.tryCode(QString(), secret) : window.tryCode(pin, {});
    QCOMPARE(right, Verdict::Accepted);
    // The single signal comes from the closing; the wrong code before it raised none.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!window.isOpen());
    QVERIFY(window.pin().isEmpty());
    QVERIFY(window.secret().isEmpty());
    QCOMPARE(window.secondsLeft(), 0);
    // The text is for a window ended by wrong codes, so a successful pairing leaves it empty.
    QVERIFY(window.aborted().isEmpty());
    // One code pairs one device: the same code again finds no window.
    QCOMPARE(window.tryCode(pin, {}), Verdict::NotOpen);
    // Whichever code was used, the other one is dead as well: a phone that paired by PIN leaves no
    // secret for a second device.
    QCOMPARE(window.tryCode(QString(), secret), Verdict::NotOpen);
}

void TestPairingWindow::fifthWrongCodeEndsTheWindow()
{
    PairingWindow window;
    window.begin();
    const QString pin = window.pin();
    const QByteArray secret = window.secret();
    QSignalSpy changed(&window, &PairingWindow::changed);

    // Wrong PINs and wrong secrets count alike, whichever connection sends them.
    QCOMPARE(window.tryCode(otherPin(pin), {}), Verdict::Wrong);
    QCOMPARE(window.tryCode(QString(), otherSecret(secret)), Verdict::Wrong);
    // Two steps on from the real PIN, so a second, different wrong PIN.
    QCOMPARE(window.tryCode(otherPin(otherPin(pin)), {}), Verdict::Wrong);
    // The same wrong PIN as in the first attempt; a repeat counts again.
    QCOMPARE(window.tryCode(otherPin(pin), {}), Verdict::Wrong);
    QCOMPARE(window.wrongCodes(), 4);
    QVERIFY(window.aborted().isEmpty());
    QVERIFY(window.isOpen());
    // Counting up is silent. Listeners hear of the window when it opens or closes, not at each
    // wrong code.
    QCOMPARE(changed.size(), 0);

    // The fifth attempt gets a verdict of its own, so the caller can tell the end of the window
    // from one more wrong code.
    const Verdict fifth = window.tryCode(QString(), otherSecret(secret));
    QCOMPARE(verdictName(fifth), verdictName(Verdict::TooManyWrong));
    QCOMPARE(changed.size(), 1);
    QVERIFY(!window.isOpen());
    QCOMPARE(window.aborted(), QStringLiteral("Cancelled after 5 wrong codes."));
    QCOMPARE(window.wrongCodes(), 5);
    // The right code after the window ended opens nothing.
    QCOMPARE(window.tryCode(pin, {}), Verdict::NotOpen);
    // The count and the text outlive the window, and a late attempt changes neither. The next
    // begin() clears them.
    QCOMPARE(window.wrongCodes(), 5);
    QCOMPARE(window.aborted(), QStringLiteral("Cancelled after 5 wrong codes."));
}

void TestPairingWindow::malformedCodesCountNothing_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("neither") << QString() << QByteArray();
    // Each part is well formed by itself, but exactly one of the two may be given.
    QTest::newRow("both") << QStringLiteral("123456") << QByteArray(16, 'x');
    QTest::newRow("five digits") << QStringLiteral("12345") << QByteArray();
    QTest::newRow("seven digits") << QStringLiteral("1234567") << QByteArray();
    QTest::newRow("a letter") << QStringLiteral("12a456") << QByteArray();
    QTest::newRow("a space") << QStringLiteral("12 456") << QByteArray();
    // QChar::isDigit() accepts these six characters, so the check has to ask for ASCII digits.
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666") << QByteArray();
    // Six characters that toInt() would read as a number; length and conversion together are not
    // enough of a test.
    QTest::newRow("a sign") << QStringLiteral("-12345") << QByteArray();
    QTest::newRow("secret of 15 bytes") << QString() << QByteArray(15, 'x');
    QTest::newRow("secret of 17 bytes") << QString() << QByteArray(17, 'x');
}

void TestPairingWindow::malformedCodesCountNothing()
{
    QFETCH(QString, pin);
    QFETCH(QByteArray, secret);
    PairingWindow window;
    window.begin();
    // Six rounds are one more than the wrong codes that end a window, so it would be closed by now
    // if malformed ones counted.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(verdictName(window.tryCode(pin, secret)), verdictName(Verdict::Malformed));
    QCOMPARE(window.wrongCodes(), 0);
    QVERIFY(window.isOpen());
    QCOMPARE(window.tryCode(window.pin(), {}), Verdict::Accepted);
}

void TestPairingWindow::closedWindowCountsNothing()
{
    // Being closed is decided before the form of the code: an empty pair is Malformed for an open
    // window but NotOpen here.
    PairingWindow window;
    QCOMPARE(window.tryCode(QStringLiteral("000000"), {}), Verdict::NotOpen);
    QCOMPARE(window.tryCode(QString(), QByteArray(16, '\0')), Verdict::NotOpen);
    // Not even an empty secret matches the emptied one.
    QCOMPARE(window.tryCode(QString(), QByteArray()), Verdict::NotOpen);
    QCOMPARE(window.wrongCodes(), 0);
    window.begin();
    window.end();
    QCOMPARE(window.tryCode(QStringLiteral("000000"), {}), Verdict::NotOpen);
    QCOMPARE(window.wrongCodes(), 0);
}

void TestPairingWindow::windowExpires()
{
    PairingWindow window;
    // The lifetime must be set before begin() for this window to run 300 ms instead of two
    // minutes.
    window.setLifetimeForTest(300);
    QSignalSpy changed(&window, &PairingWindow::changed);
    window.begin();
    const QString pin = window.pin();
    // A started second counts whole, so 300 ms shows as 1.
    QCOMPARE(window.secondsLeft(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isOpen(), 10000);
    // One signal for begin() and one for the expiry, which comes without a call from outside.
    QCOMPARE(changed.size(), 2);
    QVERIFY(window.pin().isEmpty());
    QVERIFY(window.secret().isEmpty());
    QCOMPARE(window.secondsLeft(), 0);
    QVERIFY(window.aborted().isEmpty());
    QCOMPARE(window.tryCode(pin, {}), Verdict::NotOpen);
}

void TestPairingWindow::beginStartsAfresh()
{
    PairingWindow window;
    window.begin();
    // The first four attempts leave the window open, so each reads the same PIN; the fifth ends
    // it.
    for (int i = 0; i < 5; ++i)
        (void)window.tryCode(otherPin(window.pin()), {});
    QVERIFY(!window.isOpen());
    QVERIFY(!window.aborted().isEmpty());

    window.begin();
    QVERIFY(window.isOpen());
    QVERIFY(window.aborted().isEmpty());
    QCOMPARE(window.wrongCodes(), 0);
    // A fresh count: four wrong codes leave the new window open.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(window.tryCode(otherPin(window.pin()), {}), Verdict::Wrong);
    QVERIFY(window.isOpen());

    // Reopening an open window also starts the count again.
    window.begin();
    QCOMPARE(window.wrongCodes(), 0);
    QCOMPARE(window.tryCode(otherPin(window.pin()), {}), Verdict::Wrong);
    QVERIFY(window.isOpen());
}

void TestPairingWindow::endWhenClosedSaysNothing()
{
    PairingWindow window;
    QSignalSpy changed(&window, &PairingWindow::changed);
    window.end();
    QCOMPARE(changed.size(), 0);
    window.begin();
    window.end();
    window.end();
    // begin() and the first end() raise one signal each; the second end() finds the window closed
    // and raises none.
    QCOMPARE(changed.size(), 2);
    QVERIFY(window.secret().isEmpty());
}

VELMORA_TEST_MAIN(TestPairingWindow)
#include "tst_pairingwindow.moc"
