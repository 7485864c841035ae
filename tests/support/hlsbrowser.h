// Plays an HLS stream in headless Chromium through hls.js (tests/browser/hlsdriver.py) and hands
// back what the page saw, for tests that check a stream in a real browser.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace velmora::test {

class HlsBrowser
{
public:
    // Why the browser cannot run here (no chromium, hls.js not installed by the browser_modules
    // test), or empty when it can.
    static QString unavailable();

    // The driver's JSON result: "verdict" ("pass", "fail" or "skip"), "reason", "ended",
    // "duration", "currentTime", "errors", "warnings", ... ; expectedSeconds < 0 checks no length.
    // Chromium's profile goes into a fresh folder under workDir. On a driver that printed no
    // result, "verdict" is "fail" and "reason" holds its standard error.
    static QJsonObject play(const QString &url, const QString &token, double expectedSeconds,
                            const QString &workDir, int timeoutSeconds = 90);

    static QString modulesDir();
};

} // namespace velmora::test
