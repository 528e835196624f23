#pragma once

#include <QList>
#include <QString>

// The in-program translation table: a dotted key to its Spanish, English and
// Arabic text. Lookups follow AppAppearance::shared().language() on every
// call; widgets re-read their texts on AppAppearance::languageChanged.
namespace L10n {

struct Triple {
    QString es;
    QString en;
    QString ar;
};

// The text of `key` in the current resolved language; a key missing from
// the table comes back unchanged. Thread-safe.
QString t(const QString& key);

// A count in words: the row "<key>.one" when `n` is 1 and the table has it,
// else the row `key`, with "%1" filled by `n` ("1 documento", "2 documentos").
QString count(const QString& key, qint64 n);
// The same for a count the server gave as text ("1", "30"): a text that is
// not a whole number takes the row `key` as it stands.
QString count(const QString& key, const QString& n);

// A sale's payment state as the program shows it ("Pagada", "Parcial",
// "Pendiente"), and the till's own sending states ("Pendiente sync"...)
// unless only the money is asked for, when they read "—"; a state the
// program does not know reads as the server wrote it.
QString paymentState(const QString& status, bool moneyOnly = false);

// The row of `key`, or nothing. Thread-safe.
const Triple* row(const QString& key);
// Every key of the table, in table order.
QList<QString> keys();

} // namespace L10n
