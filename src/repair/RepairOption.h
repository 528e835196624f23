#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QJsonValue;

// One choice of the repair metadata (a location, status, brand, device type,
// model or technician). Identity, equality and hashing use the id alone.
struct RepairOption
{
    qint64 id = 0;
    QString name;
    // The server row it was read from, for the callers.
    QJsonObject raw;

    friend bool operator==(const RepairOption& a, const RepairOption& b) { return a.id == b.id; }
};

inline size_t qHash(const RepairOption& option, size_t seed = 0) noexcept
{
    return qHash(option.id, seed);
}

namespace RepairOptions {
// One row of a metadata list: none without an integer "id"; the name is
// "name", else "first_name" and "last_name" joined by a blank.
std::optional<RepairOption> fromRow(const QJsonObject& row);
// The rows of a metadata list (objects only, order kept) that give an option.
QList<RepairOption> fromList(const QJsonValue& value);
// The options whose name contains `query` (trimmed), ignoring letter case
// under the current locale; accents count, composed and decomposed letters
// are alike. An empty query keeps every option. Order is kept.
QList<RepairOption> filtered(const QList<RepairOption>& options, const QString& query);
// Letter case folded and composed the same way as filtered() compares.
QString searchForm(const QString& text);
} // namespace RepairOptions
