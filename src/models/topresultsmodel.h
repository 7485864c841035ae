// Up to 12 albums that best match a search, shown only when one of them is a strong match; and
// the one best album for Enter in the search box, answered at once on the GUI thread.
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

    static QList<Row> searchTop(const QSqlDatabase &db, const QString &query, const QString &shelf, const QString &artist);

protected:
    void startJob(const QString &query, const QString &shelf, const QString &artist) override;
    void clearRows() override { m_rows.clear(); }

private:
    QVariantList rankedForModel(int cap) const;

    QList<Row> m_rows; // GUI thread
};
