/*
 * Filters the manual by the search text and remembers the chosen article by id. Hits are not
 * stored: filtered() and current() search again on each call, so they cannot fall out of step with
 * the query.
 */
#include "HelpController.h"

HelpController::HelpController(const QString& query, QObject* parent)
    : QObject(parent)
    , m_query(query)
{
}

QList<HelpArticle> HelpController::filter(const QString& query)
{
    // Accents count: "reparacion" does not match "Reparación".
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return HelpArticle::all();
    QList<HelpArticle> hits;
    for (const HelpArticle& article : HelpArticle::all()) {
        if (article.title.toLower().contains(needle) || article.body.toLower().contains(needle))
            hits.append(article);
    }
    return hits;
}

void HelpController::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Sent before the selection is adjusted, so a listener that calls current() here gets the
    // first hit if the old choice has dropped out.
    Q_EMIT queryChanged();
    const QList<HelpArticle> hits = filtered();
    if (hits.isEmpty())
        return;
    for (const HelpArticle& article : hits) {
        if (article.id == m_selected)
            return;
    }
    m_selected = hits.first().id;
    Q_EMIT selectedChanged();
}

void HelpController::select(const QString& id)
{
    if (id.isEmpty() || id == m_selected)
        return;
    m_selected = id;
    Q_EMIT selectedChanged();
}

QList<HelpArticle> HelpController::filtered() const
{
    return filter(m_query);
}

std::optional<HelpArticle> HelpController::current() const
{
    const QList<HelpArticle> hits = filtered();
    for (const HelpArticle& article : hits) {
        if (article.id == m_selected)
            return article;
    }
    if (hits.isEmpty())
        return std::nullopt;
    return hits.first();
}
