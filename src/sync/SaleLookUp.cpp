// The look-up of a sale that may have arrived: the location's listed sales
// around its day, compared with it, and what comes near it.
#include "OutboxPusher.h"

#include "backend/APIClient.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/RecordMatch.h"
#include "sync/SyncRunContext.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <tuple>

using recordmatch::LineKey;
using recordmatch::lineKeys;
using recordmatch::sameLines;
using recordmatch::sameProducts;

namespace {

// One listed sale as the user finds it on the web, and what the list did
// not show to compare.
QString nearSaleText(const QString& number, const QString& when, std::optional<double> total, bool showsCustomer,
                     bool showsProducts)
{
    QStringList missing;
    if (!showsCustomer) {
        missing << QStringLiteral("cliente");
    }
    if (!showsProducts) {
        missing << QStringLiteral("productos");
    }
    return recordmatch::nearRecordText(number, when, total, missing);
}

// Where a server that numbers its own sales keeps the number the till gave.
const char* const kTillNumberKeys[] = {"local_invoice_no"};

} // namespace

QCoro::Task<OutboxPusher::Found> OutboxPusher::findSale(QString uuid, QJsonObject payload, QString token)
{
    // What any server keeps of a sale: its time to the second, location,
    // customer, total and lines. The number the till gave is a further sign
    // only where the listed record carries it: a server may give its own
    // number and keep the till's elsewhere, or nowhere.
    QJsonObject sale = payload;
    if (const QList<QJsonObject> sales = JSONValue::toArray(payload.value(QStringLiteral("sells"))); !sales.isEmpty()) {
        sale = sales.first();
    }
    const QString invoice = JSONValue::toString(sale.value(QStringLiteral("invoice_no"))).value_or(QString()).trimmed();
    const std::optional<QString> ourMark = AppDatabase::tillMarkOf(invoice);
    const auto second = [](const QString& date) { return QString(date).replace(u'T', u' ').left(19); };
    const QString date = second(JSONValue::toString(sale.value(QStringLiteral("transaction_date"))).value_or(QString()));
    const auto location = JSONValue::toInt(sale.value(QStringLiteral("location_id")));
    const auto contact = JSONValue::toInt(sale.value(QStringLiteral("contact_id")));
    const std::optional<QList<LineKey>> lines = lineKeys(sale, "sell_lines");
    std::optional<double> total;
    if (const std::shared_ptr<SQLiteStore> store = m_e.database().store()) {
        try {
            store->query(QStringLiteral("SELECT total FROM ob_ticket WHERE uuid=?"), {uuid},
                         [&](const SQLiteRow& r) { total = r.real(0); });
        } catch (const std::exception&) {
            total.reset();
        }
    }
    Found result;
    if (date.size() < 19 || !location || !contact || !total || !lines) {
        result.answer = Found::Answer::cannotTell;
        co_return result;
    }
    // The sales of the location around that day, all of them: the server's
    // search may not know the till's number, and its clock may run in another
    // time zone, putting the sale on the day before or after.
    const std::optional<QDateTime> ourClock = recordmatch::recordClock(date);
    const QDate day = QDate::fromString(date.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!ourClock || !day.isValid()) {
        result.answer = Found::Answer::cannotTell;
        co_return result;
    }
    const APIClient::Query query{{QStringLiteral("start_date"), day.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))},
                                 {QStringLiteral("end_date"), day.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))},
                                 {QStringLiteral("location_id"), QString::number(*location)}};
    const QPointer<QObject> alive(m_e.lifetime());
    struct Candidate {
        std::int64_t id = 0;
        QString invoice;
        bool tillNumberMatches = false;
        bool complete = false;
        QString text;
    };
    QList<Candidate> candidates;
    // Sales that are not this one as listed, but could be it written
    // another way (time zone, no seconds, a rounded total, split lines).
    QStringList near;
    QSet<std::int64_t> seen;
    constexpr int kPagesAtMost = 20;
    bool allRead = false;
    for (int page = 1; page <= kPagesAtMost; ++page) {
        const QString path = QStringLiteral("sell");
        const APIClient::Page listed = co_await APIClient::shared().paged(path, page, 100, query, token);
        if (!alive) {
            co_return result;
        }
        for (const QJsonObject& item : listed.items) {
            const auto id = JSONValue::toInt(item.value(QStringLiteral("id")));
            const auto when = JSONValue::toString(item.value(QStringLiteral("transaction_date")));
            if (!id || seen.contains(*id)) {
                continue;
            }
            seen.insert(*id);
            const std::optional<QDateTime> itsClock = when ? recordmatch::recordClock(*when) : std::nullopt;
            const bool sameSecond = when && second(*when) == date;
            // The till's number, where the record carries it, must be ours.
            std::optional<QString> tillNumber;
            for (const char* key : kTillNumberKeys) {
                if (const auto kept = JSONValue::toString(item.value(QLatin1String(key))); kept && !kept->trimmed().isEmpty()) {
                    tillNumber = kept->trimmed();
                }
            }
            const QString number = JSONValue::toString(item.value(QStringLiteral("invoice_no"))).value_or(QString()).trimmed();
            if (tillNumber && !invoice.isEmpty() && *tillNumber != invoice) {
                continue;
            }
            // An offline number with another till's mark is that till's sale.
            const auto foreign = [&ourMark](const QString& text) {
                const std::optional<QString> mark = AppDatabase::tillMarkOf(text);
                return mark && mark != ourMark;
            };
            if (foreign(number) || (tillNumber && foreign(*tillNumber))) {
                continue;
            }
            const bool numberMatches = !invoice.isEmpty() && ((tillNumber && *tillNumber == invoice) || number == invoice);
            const auto itsLocation = JSONValue::idAt(item, "location_id", "location");
            const auto itsContact = JSONValue::idAt(item, "contact_id", "contact");
            // A total it cannot read is one the list does not show.
            const std::optional<double> listedTotal = recordmatch::listedFigure(item.value(QStringLiteral("final_total")));
            const bool hasTotal = listedTotal.has_value();
            const double itsTotal = listedTotal.value_or(0);
            const std::optional<QList<LineKey>> itsLines = recordmatch::listedLineKeys(item, "sell_lines", lines);
            if ((itsLocation && *itsLocation != *location) || (itsContact && *itsContact != *contact)) {
                continue;
            }
            // A record already matched to another sale made here is that sale.
            if (m_e.database().serverSaleTaken(*id, uuid)) {
                continue;
            }
            if (!sameSecond || (hasTotal && std::abs(itsTotal - *total) > 0.005)
                || (itsLines && !sameLines(*lines, *itsLines))) {
                const bool nearTime = !itsClock || std::abs(itsClock->secsTo(*ourClock)) <= 86400;
                const bool nearTotal = !hasTotal || std::abs(itsTotal - *total) <= 1.0;
                const bool nearProducts = !itsLines || sameProducts(*lines, *itsLines);
                if (nearTime && nearTotal && nearProducts) {
                    near << nearSaleText(number.isEmpty() ? QStringLiteral("#") + QString::number(*id) : number,
                                         when.value_or(QString()), hasTotal ? std::optional<double>(itsTotal)
                                                                            : std::nullopt,
                                         itsContact.has_value(), itsLines.has_value());
                }
                continue;
            }
            Candidate candidate;
            candidate.text = nearSaleText(number.isEmpty() ? QStringLiteral("#") + QString::number(*id) : number,
                                          when.value_or(QString()),
                                          hasTotal ? std::optional<double>(itsTotal) : std::nullopt,
                                          itsContact.has_value(), itsLines.has_value());
            candidate.id = *id;
            candidate.invoice = number;
            candidate.tillNumberMatches = numberMatches;
            candidate.complete = itsContact && hasTotal && itsLines;
            candidates.append(candidate);
        }
        if (!recordmatch::morePages(page, listed)) {
            allRead = true;
            break;
        }
    }
    if (!allRead) {
        // More pages of that day than are worth reading: the answer is not sure.
        result.answer = Found::Answer::cannotTell;
        co_return result;
    }
    QList<Candidate> bySign;
    for (const Candidate& c : std::as_const(candidates)) {
        if (c.tillNumberMatches) {
            bySign.append(c);
        }
    }
    if (bySign.size() == 1) {
        candidates = bySign;
    }
    if (candidates.isEmpty()) {
        // "Not found" is proof of absence only when nothing listed comes near.
        if (!near.isEmpty()) {
            result.answer = Found::Answer::cannotTell;
            result.compare = near.join(QStringLiteral("; "));
            co_return result;
        }
        result.answer = Found::Answer::notFound;
        co_return result;
    }
    // Two records alike, or one that shows too little to be told from
    // another till's sale: the user decides.
    if (candidates.size() > 1 || (!candidates.first().complete && !candidates.first().tillNumberMatches)) {
        result.answer = Found::Answer::cannotTell;
        QStringList texts;
        for (const Candidate& c : std::as_const(candidates)) {
            texts << c.text;
        }
        result.compare = (texts + near).join(QStringLiteral("; "));
        co_return result;
    }
    result.answer = Found::Answer::found;
    result.serverId = candidates.first().id;
    if (!candidates.first().invoice.isEmpty()) {
        result.invoice = candidates.first().invoice;
    }
    co_return result;
}
