// The colours of the sleeve that plays: a dark base and three accents that the visualisers paint
// with. Pictures are read small on the global thread pool; the last 256 sleeves are remembered;
// a sleeve with nothing colourful in it gives colours made from the caller's two fallbacks.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtGui/QColor>

#include <condition_variable>
#include <mutex>

class QImage;

namespace velmora {

struct CoverColours
{
    QColor base;
    QColor accents[3];
    // Accents found in the picture (0..3); the rest are shades of those. 0: nothing usable.
    int accentCount = 0;
};

// The colours of one decoded picture; keeps no state.
CoverColours extractCoverColours(const QImage &image);

class CoverPalette : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList colours READ colours NOTIFY changed)
    Q_PROPERTY(bool fromCover READ fromCover NOTIFY changed)

public:
    explicit CoverPalette(QObject *parent = nullptr);
    ~CoverPalette() override;

    // cover: a file URL or a local path of the front sleeve; the fallbacks are colour texts.
    Q_INVOKABLE void request(const QString &cover, const QString &fallbackBase, const QString &fallbackAccent);

    QVariantList colours() const;
    bool fromCover() const { return m_fromCover; }

Q_SIGNALS:
    // The shown colours were set (also when they stayed the same).
    void changed();

private:
    void cacheResult(const QString &path, int token, const CoverColours &colours);
    void show(const CoverColours &colours);

    // Everything but the running count lives on the object's thread.
    QString m_current;
    QString m_fallbackBase;
    QString m_fallbackAccent;
    int m_generation = 0;
    bool m_fromCover = false;
    QColor m_base;
    QColor m_accents[3];
    int m_accentCount = 0;
    QHash<QString, CoverColours> m_cache;
    QStringList m_order; // least recently used first

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0; // guarded by m_mutex
};

} // namespace velmora
