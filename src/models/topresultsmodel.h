// Up to 12 albums that best match a search, shown only when one of them is a strong match; and
// the one best album for Enter in the search box, either at once on the GUI thread or, so that the
// window never waits on the query, asked on the pool and handed back by bestMatchArrived.
#pragma once
#include "models/searchresultsmodel.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class TopResultsModel : public SearchResultsModel
{
    Q_OBJECT

public:
    struct Row
    {
        QString title;
        QString artist;
        QString genre;
        QString cover;
        QString badge;
        QString base;
        QString accent;
        QString path;
        int tier = 0;
        QVariantMap albumData;
    };

    explicit TopResultsModel(QObject *parent = nullptr);
    ~TopResultsModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const override { return int(m_rows.size()); }

    Q_INVOKABLE QVariantMap bestMatch() const;
    Q_INVOKABLE QVariantMap bestMatchFor(const QString &term) const;
    // The same answer as bestMatchFor, within the filters as they stand now, computed on a pool
    // thread; only the latest request's answer arrives, an empty map when there is none.
    Q_INVOKABLE void requestBestMatch(const QString &term);

    static QList<Row> searchTop(const QSqlDatabase &db, const QString &query, const QString &shelf, const QString &artist);

signals:
    void bestMatchArrived(const QString &term, const QVariantMap &album);

protected:
    void startJob(const QString &query, const QString &shelf, const QString &artist) override;
    void clearRows() override { m_rows.clear(); }

private:
    QVariantList rankedForModel(int cap) const;

    QList<Row> m_rows; // GUI thread
    quint64 m_bestAsked = 0; // GUI thread: the latest best-match request; older answers are dropped
};
