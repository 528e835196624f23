#pragma once

#include "HelpArticle.h"

#include <QObject>
#include <QString>

#include <optional>

// The logic of the Help window: the search text, the chosen article, the
// articles that match and the one shown. Main thread.
class HelpController : public QObject
{
    Q_OBJECT
public:
    explicit HelpController(const QString& query, QObject* parent = nullptr);

    QString query() const { return m_query; }
    // Keeps the selection when it still matches, else selects the first hit;
    // with no hits the selection stays as it was.
    void setQuery(const QString& query);
    QString selected() const { return m_selected; }
    // An empty id (a cleared list selection) is ignored.
    void select(const QString& id);

    // Articles whose lower-cased title or body contains the trimmed,
    // lower-cased query as one piece; all of them for an empty query.
    QList<HelpArticle> filtered() const;
    std::optional<HelpArticle> current() const;

    static QList<HelpArticle> filter(const QString& query);

Q_SIGNALS:
    void queryChanged();
    void selectedChanged();

private:
    QString m_query;
    QString m_selected = QStringLiteral("start");
};
