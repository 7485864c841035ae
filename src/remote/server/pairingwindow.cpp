/*
 * Holds one pairing window at a time: begin() draws a PIN and a secret and starts the timer,
 * tryCode() judges what a device sends, and end() closes the window on timeout, on success, after
 * too many wrong codes or on request. A non-empty m_pin is what marks the window as open, so PIN
 * and secret are set and cleared together. Each opening and closing emits changed().
 */
#include "pairingwindow.h"

#include <QtCore/QDebug>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

constexpr int pairingSecretBytes = 16;

bool pairingIsSixDigits(const QString &text)
{
    if (text.size() != 6)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return true;
}

// OPENSSL_cleanse rather than memset, which may be optimised away when the buffer is not read
// again.
void pairingWipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

QString drawPairingPin()
{
    // 4294000000 is the largest multiple of 1000000 below 2^32: a draw at or above it is thrown
    // away, so every code below 1000000 is equally likely.
    constexpr std::uint32_t limit = (UINT32_MAX / 1000000u) * 1000000u;
    for (int attempt = 0; attempt < 64; ++attempt) {
        unsigned char bytes[4];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            return QString();
        std::uint32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        OPENSSL_cleanse(bytes, sizeof bytes);
        // A value of 7000123 leaves 123, padded to "000123".
        if (value < limit)
            return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
    }
    // 64 draws in a row above the limit (a chance of about 10^-200) means the source is broken.
    return QString();
}

PairingWindow::PairingWindow(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may report more time left than the window has.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PairingWindow::end);
}

PairingWindow::~PairingWindow()
{
    pairingWipe(m_secret);
}

void PairingWindow::begin()
{
    m_wrongCodes = 0;
    m_aborted.clear();
    const QString pin = drawPairingPin();
    QByteArray secret(pairingSecretBytes, Qt::Uninitialized);
    // Both draws come before the members change, so an open window is replaced only by a complete
    // new one. A failed draw closes the open window instead of leaving its old codes valid.
    if (pin.isEmpty()
        || RAND_bytes(reinterpret_cast<unsigned char *>(secret.data()), pairingSecretBytes) != 1) {
        pairingWipe(secret);
        qWarning().noquote() << QStringLiteral("pairing: the system's random source failed — no pairing window");
        // Read before m_pin is cleared, since isOpen() looks at nothing else.
        const bool wasOpen = isOpen();
        m_timer.stop();
        m_pin.clear();
        pairingWipe(m_secret);
        if (wasOpen)
            emit changed();
        return;
    }
    pairingWipe(m_secret);
    m_pin = pin;
    m_secret = secret;
    m_timer.start(m_lifetimeMs);
    emit changed();
}

void PairingWindow::end()
{
    // Makes a second call harmless: no further changed() for a window already closed.
    if (m_pin.isEmpty())
        return;
    m_pin.clear();
    pairingWipe(m_secret);
    m_timer.stop();
    emit changed();
}

bool PairingWindow::isOpen() const
{
    return !m_pin.isEmpty();
}

QString PairingWindow::pin() const
{
    return m_pin;
}

QByteArray PairingWindow::secret() const
{
    return m_secret;
}

int PairingWindow::secondsLeft() const
{
    if (!isOpen() || !m_timer.isActive())
        return 0;
    const int remaining = m_timer.remainingTime();
    // Rounds up: 1 ms left gives 1, 119001 ms gives 120. The cap at the interval keeps a fresh
    // window from showing 121.
    return remaining < 0 ? 0 : (std::min(remaining, m_timer.interval()) + 999) / 1000;
}

PairingWindow::Verdict PairingWindow::tryCode(const QString &pin, const QByteArray &secret)
{
    if (!isOpen())
        return Verdict::NotOpen;
    if (pin.isEmpty() == secret.isEmpty())
        return Verdict::Malformed;
    if (!pin.isEmpty() && !pairingIsSixDigits(pin))
        return Verdict::Malformed;
    if (!secret.isEmpty() && secret.size() != pairingSecretBytes)
        return Verdict::Malformed;

    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the answer's delay does not
    // tell how much of a code was right. It needs equal lengths, hence the size checks first.
    bool right = false;
    if (!pin.isEmpty()) {
        const QByteArray given = pin.toLatin1();
        const QByteArray expected = m_pin.toLatin1();
        right = expected.size() == given.size()
                && CRYPTO_memcmp(given.constData(), expected.constData(), size_t(given.size())) == 0;
    } else {
        right = m_secret.size() == pairingSecretBytes
                && CRYPTO_memcmp(secret.constData(), m_secret.constData(), pairingSecretBytes) == 0;
    }
    if (right) {
        // Closed before the answer goes back, so the same code sent again gets NotOpen.
        end();
        return Verdict::Accepted;
    }
    ++m_wrongCodes;
    if (m_wrongCodes >= wrongCodesAllowed) {
        // Set before end(), whose changed() may lead a listener to read aborted() at once.
        m_aborted = QStringLiteral("Cancelled after %1 wrong codes.").arg(wrongCodesAllowed);
        end();
        return Verdict::TooManyWrong;
    }
    return Verdict::Wrong;
}

} // namespace velmora
