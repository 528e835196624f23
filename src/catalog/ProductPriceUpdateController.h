#pragma once

#include "store/CatalogItem.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;

// One new selling price for many variations of the local catalogue, sent
// to the server one variation at a time. Main thread; no widgets.
class ProductPriceUpdateController : public QObject
{
    Q_OBJECT
public:
    explicit ProductPriceUpdateController(AuthSession& session, QObject* parent = nullptr);

    const QList<CatalogItem>& items() const { return m_items; }
    const QString& query() const { return m_query; }
    const QSet<qint64>& selected() const { return m_selected; }
    double newPrice() const { return m_newPrice; }
    const std::optional<QString>& note() const { return m_note; }
    // What the server said of the first price it did not take in the last
    // run (its words, or that it may have arrived); none when all went.
    const std::optional<QString>& failure() const { return m_failure; }
    bool running() const { return m_runs > 0; }
    bool canApply() const { return !m_selected.isEmpty() && m_newPrice > 0; }

    void reload();
    void setQuery(const QString& query);
    void setNewPrice(double price);
    void toggle(qint64 variationId);
    // Sends the price of every ticked variation of the list; afterwards each
    // changed product is read back and its variations' prices (tax included,
    // as the sync stores them) written to the local catalogue.
    QCoro::Task<> apply();

Q_SIGNALS:
    void changed();

private:
    AuthSession& m_session;
    QList<CatalogItem> m_items;
    QString m_query;
    QSet<qint64> m_selected;
    double m_newPrice = 0;
    std::optional<QString> m_note;
    std::optional<QString> m_failure;
    int m_runs = 0;
};
