// The wall's find pane: the grouped answer of a search as one map, and a see-all list of one group
// page by page; a cleared term keeps its results for ten minutes so that coming back shows them.
#pragma once
#include "library/library.h"

#include <QtCore/QJsonArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

class FindModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Library *lib READ lib WRITE setLib NOTIFY libraryChanged)
    Q_PROPERTY(QString term READ term WRITE setTerm NOTIFY termChanged)
    Q_PROPERTY(QVariantMap found READ found NOTIFY foundChanged)
    // The term that `found` answers: a new term keeps the last answer on screen until its own comes.
    Q_PROPERTY(QString foundTerm READ foundTerm NOTIFY foundChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY foundChanged)
    Q_PROPERTY(QString allKind READ allKind NOTIFY allChanged)
    Q_PROPERTY(QVariantList allRows READ allRows NOTIFY allChanged)
    Q_PROPERTY(int allTotal READ allTotal NOTIFY allChanged)

public:
    explicit FindModel(QObject *parent = nullptr);
    ~FindModel() override;

    Library *lib() const { return m_lib; }
    QString term() const { return m_term; }
    QVariantMap found() const { return m_found; }
    QString foundTerm() const { return m_foundTerm; }
    bool empty() const { return m_answered && m_found.isEmpty(); }
    QString allKind() const { return m_allKind; }
    QVariantList allRows() const { return m_allRows; }
    int allTotal() const { return m_allTotal; }
    void setLib(Library *lib);
    void setTerm(const QString &t);

    Q_INVOKABLE void seeAll(const QString &kind);
    Q_INVOKABLE void more();
    Q_INVOKABLE void closeAll();

    // A cleared term comes back with its results when written again within this many ms.
    static constexpr qint64 stashKeptMs = 599999;
    // The clock of the stash, in ms since the epoch; tests move it.
    static qint64 (*now)();

signals:
    void libraryChanged();
    void termChanged();
    void foundChanged();
    void allChanged();

private:
    void ask();
    void askPage();
    QJsonArray matchingPlaylists() const;
    void closeAllQuietly();

    // GUI thread.
    QPointer<Library> m_lib;
    QString m_term;
    QString m_allKind;
    QVariantMap m_found;
    QString m_foundTerm;
    QVariantList m_allRows;
    int m_allTotal = 0;
    int m_generation = 0;
    bool m_answered = false;
    bool m_pageBusy = false;
    QString m_stashedTerm;
    qint64 m_stashedAt = 0;
};
