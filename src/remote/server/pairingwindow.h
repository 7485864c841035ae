// The pairing window: two minutes in which one new phone may pair with the six digits shown in
// Settings or the secret of the pairing link. Lives on the GUI thread with the server.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

namespace velmora {

class PairingWindow : public QObject
{
    Q_OBJECT

public:
    enum class Verdict {
        Accepted,     // the code was right; the window has closed (one code pairs one device)
        Wrong,        // counted against the window
        TooManyWrong, // the fifth wrong code: the window has closed and aborted() says why
        NotOpen,      // no window open; nothing counted
        Malformed,    // neither or both given, or not six ASCII digits / 16 bytes; nothing counted
    };

    explicit PairingWindow(QObject *parent = nullptr);
    ~PairingWindow() override;

    // Opens a window (or restarts an open one) with a fresh PIN and secret, the count of wrong
    // codes at 0 and aborted() empty. When the system's random source fails no window opens.
    void begin();
    // Closes the window: PIN and secret forgotten (the secret overwritten first). Nothing when closed.
    void end();

    bool isOpen() const;
    QString pin() const;
    QByteArray secret() const;
    // Whole seconds left, a started second counting as one; 0 when closed.
    int secondsLeft() const;
    // "Cancelled after 5 wrong codes." once a window ended that way, until the next begin().
    QString aborted() const { return m_aborted; }
    int wrongCodes() const { return m_wrongCodes; }

    // A device's code: exactly one of pin and secret is given. Wrong codes count against the
    // window whichever connection sends them.
    Verdict tryCode(const QString &pin, const QByteArray &secret);

    // Tests only: a window shorter than two minutes.
    void setLifetimeForTest(int ms) { m_lifetimeMs = ms; }

    static constexpr int lifetimeMs = 120000;
    static constexpr int wrongCodesAllowed = 5;

signals:
    // A window opened or closed (also on a restart).
    void changed();

private:
    QTimer m_timer;
    QString m_pin;
    QByteArray m_secret;
    QString m_aborted;
    int m_wrongCodes = 0;
    int m_lifetimeMs = lifetimeMs;
};

// A number below 1000000 from the system's random source, without modulo bias, as six digits
// with leading zeros; empty when the random source fails.
QString drawPairingPin();

} // namespace velmora
