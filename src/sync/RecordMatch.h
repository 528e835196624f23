#pragma once

#include "backend/APIClient.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// How a create whose reply was lost is told apart on the server, by what
// any server keeps of it: its lines, its time, its figures. Shared by the
// sales look-up of the push and the purchase editor's look-up, so that a
// record is matched, come near or counted absent the same way.
namespace recordmatch {

// A look-up right after the send proves nothing: the server may still be
// storing the record. Not found counts as absence only this long after the
// request left.
inline constexpr std::chrono::minutes settleWait{2};

// Whether a look-up reads on after page `page` of a list: up to its stated
// last page, and past a guessed one on to an empty page (a server that
// pages 20 whatever is asked and says nothing of it).
bool morePages(int page, const APIClient::Page& listed);
// A figure as a list shows it: a number, or a text with a decimal point or
// comma and thousands grouped ("16,00", "1.011,00", "1,234.50"); none when
// it cannot be read, which leaves the record "not shown", never other.
std::optional<double> listedFigure(const QJsonValue& value);

// One line as (variation, product, quantity). Lines without a variation are
// kept by product alone.
struct LineKey
{
    std::int64_t variation = 0;
    std::int64_t product = 0;
    double quantity = 0;
};

// The lines of a record, sorted: under `listKey` ("sell_lines",
// "purchase_lines"), else under "products" (as sent); none when the record
// does not show its lines, or shows a quantity that cannot be read.
std::optional<QList<LineKey>> lineKeys(const QJsonObject& record, const char* listKey);
// The lines a listed record shows, to compare with `mine` (the record as
// sent): none when it shows no list, or an empty one where `mine` has lines
// (no record is stored without its lines: the list left them out, which is
// not other goods).
std::optional<QList<LineKey>> listedLineKeys(const QJsonObject& listed, const char* listKey,
                                             const std::optional<QList<LineKey>>& mine);
// The same lines, line by line (a product id is compared only where both
// sides carry one).
bool sameLines(const QList<LineKey>& mine, const QList<LineKey>& listed);
// The same quantities per variation (else product), however the lines are
// split.
bool sameProducts(const QList<LineKey>& mine, const QList<LineKey>& listed);
// A time as the server may write it: with or without seconds, with "T", a
// fraction or a zone; read as a plain clock time (a zone only shifts it).
std::optional<QDateTime> recordClock(const QString& text);
// Two mobiles as servers write them: the same digits, whatever the spaces,
// signs, international prefix ("00") or trunk zero, and one the same number
// as the other with a country code before it ("+507 6051-4567" and
// "6051-4567").
bool sameMobile(const QString& a, const QString& b);
// Two names as lists show them: whatever their case and
// the blanks around and between their words.
bool sameName(const QString& a, const QString& b);

// A listed record as the user finds it on the web ("PO2026/0026 del ...,
// total 10.00"), and what the list did not show to compare.
QString nearRecordText(const QString& number, const QString& when, std::optional<double> total,
                       const QStringList& notShown);

} // namespace recordmatch
