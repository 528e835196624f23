#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One stock movement of a product variation at a branch.
struct StockMove {
    int id = 0; // position in the reply, from 1
    QString typeLabel;
    double qty = 0;
    double stock = 0;
    // The reply's date, kept as its day and its time ("2024-05-03" and
    // "14:22"): both repeat from move to move and are shared, where the
    // whole date was a string of its own for every move.
    QString day;
    QString time;
    QString ref;
    QString contact;
    QString variantName;

    friend bool operator==(const StockMove&, const StockMove&) = default;
};

// The movements of a stock history, in the reply's order. A reply's moves
// are read when asked for (when their row is drawn): only each move's day is
// read at once, as the sheet groups by it, so a history of many thousand
// moves opens without reading every field of every move first.
class StockMoves
{
public:
    StockMoves() = default;
    // Moves already read.
    StockMoves(const QList<StockMove>& moves); // NOLINT: a list of moves is these moves
    // The reply's "stock_history" entries; entries that are no object are
    // not moves. `fallbackVariantName` names the moves whose own is missing.
    StockMoves(const QJsonArray& entries, const QString& fallbackVariantName);

    qsizetype size() const { return m_lazy ? m_positions.size() : m_read.size(); }
    bool isEmpty() const { return size() == 0; }
    StockMove at(qsizetype n) const;
    StockMove operator[](qsizetype n) const { return at(n); }
    // The day of move `n` ("2024-05-03"), without reading the rest of it.
    const QString& dayAt(qsizetype n) const;

private:
    bool m_lazy = false;
    QList<StockMove> m_read;
    QJsonArray m_entries;
    QString m_fallbackVariantName;
    QList<qint32> m_positions; // each move's place in m_entries
    QList<qint32> m_dayOf; // each move's day, in m_days
    QStringList m_days;
};

// The movements of one day, in the reply's order: their positions in the
// list that was grouped, so that a long history is not copied once more.
struct StockMoveDay {
    QString day;
    QList<qsizetype> moves;

    friend bool operator==(const StockMoveDay&, const StockMoveDay&) = default;
};

// The symbol and colour a movement is drawn with.
struct StockMoveStyle {
    QString symbol;
    QColor color;

    friend bool operator==(const StockMoveStyle&, const StockMoveStyle&) = default;
};

// Reading and grouping the stock history reply of a product.
namespace StockHistory {

struct Reply {
    QJsonObject details; // "stock_details"
    StockMoves moves;
};

// The reply, wrapped in "data" or not. `fallbackVariantName` names the moves
// whose own variation name is missing.
Reply read(const QJsonObject& reply, const QString& fallbackVariantName);

double qtyIn(const QJsonObject& details);
double qtyOut(const QJsonObject& details);

// Days in the order they first occur.
QList<StockMoveDay> groupByDay(const StockMoves& moves);
// "2024-05-03" of "2024-05-03 14:22:10": the first 10 characters.
QStringView dayOf(QStringView date);
// "14:22" of "2024-05-03 14:22:10"; empty when the date is shorter than 12.
QStringView timeOf(QStringView date);
StockMoveStyle moveStyle(const QString& typeLabel, double qty, const QColor& accent);
// "+3.00", "-3.00": the signed quantity of a row.
QString signedQty(double qty);

} // namespace StockHistory
