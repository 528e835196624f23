#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>

namespace orbel::test {

class FakeBackend;

// The report routes of the business server over a list of sales: a grouped
// catalogue ("reports/catalog") and one report of every reply shape, each
// computed from the sales inside the "start_date" to "end_date" days asked:
// profit and loss (summary, sections, breakdowns), purchases and sales (a
// comparison), sales per day (a time series), stock (records), expenses (a
// metric list), the register (one record of totals) and sales per
// representative ("sales-rep").
class ReportsShop
{
public:
    // `sales` is read on every request (the shop's live list) and must
    // outlive the shop; records carry "transaction_date" and "final_total".
    ReportsShop(FakeBackend& server, const QList<QJsonObject>* sales);

    // Purchases and expenses from these lists too (read on every request,
    // records with "transaction_date" and "final_total"), instead of shares
    // of the sales: the development shop's reports add up with its own
    // Compras and Gastos.
    void useBooks(const QList<QJsonObject>* purchases, const QList<QJsonObject>* expenses);

    static QJsonObject catalogue();
    // The final sales (no drafts, quotations or held sales) whose day lies in [from, to].
    QList<QJsonObject> salesBetween(const QDate& from, const QDate& to) const;
    // Records of `list` whose day lies in [from, to].
    static QList<QJsonObject> between(const QList<QJsonObject>& list, const QDate& from, const QDate& to);
    // The representative a sale is credited to.
    static QString representative(const QJsonObject& sale);

private:
    FakeBackend& m_server;
    const QList<QJsonObject>* m_sales;
    const QList<QJsonObject>* m_purchases = nullptr;
    const QList<QJsonObject>* m_expenses = nullptr;
};

} // namespace orbel::test
