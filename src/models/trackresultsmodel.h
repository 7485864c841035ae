// Up to 30 tracks whose own titles hold every search word, each with its album.
#pragma once
#include "models/searchresultsmodel.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class TrackResultsModel : public SearchResultsModel
{
    Q_OBJECT

public:
    struct Row
    {
        QString track;
        QString albumTitle;
        QString artist;
        QString cover;
        QString base;
        QString accent;
        QString badge;
        QString path;
        int trackIndex = 0;
        QVariantMap album;
    };

    explicit TrackResultsModel(QObject *parent = nullptr);
    ~TrackResultsModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const override { return int(m_rows.size()); }

    // The search on a job's connection: at most 60 albums read, at most 30 rows.
    static QList<Row> searchTracks(const QSqlDatabase &db, const QString &query, const QString &shelf,
                                   const QString &artist);

protected:
    void startJob(const QString &query, const QString &shelf, const QString &artist) override;
    void clearRows() override { m_rows.clear(); }

private:
    QList<Row> m_rows; // GUI thread
};
