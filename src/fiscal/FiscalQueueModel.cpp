/*
 * Keeps a private copy of the issuer's queue and serves it to list views by role. The constructor
 * takes the first copy; after that the issuer's queueChanged signal runs refresh, which collects
 * again and announces either a reset or a plain data change. Views read only the copy, so row
 * numbers hold between two signals.
 */
#include "FiscalQueueModel.h"

#include "core/DisplayFormat.h"

#include "FiscalIssuer.h"
#include "FiscalPhase.h"

FiscalQueueModel::FiscalQueueModel(FiscalIssuer* issuer, bool openOnly, int limit, QObject* parent)
    : QAbstractListModel(parent)
    , m_issuer(issuer)
    , m_openOnly(openOnly)
    , m_limit(limit)
{
    m_entries = collect();
    connect(issuer, &FiscalIssuer::queueChanged, this, &FiscalQueueModel::refresh);
}

QString FiscalQueueModel::formatTotal(double total)
{
    return DisplayFormat::money(total);
}

QList<FiscalQueueModel::Entry> FiscalQueueModel::collect() const
{
    QList<Entry> entries;
    if (!m_issuer)
        return entries;
    for (const auto& row : m_issuer->queue()) {
        if (m_openOnly && !row.isOpen())
            continue;
        entries.append(Entry{row.uuid, row.invoiceNo, row.contactName, row.total, row.status, row.statusLabel});
        // Counted after the append, so skipped rows do not use up the limit: with a limit of 3 and
        // openOnly set, the loop stops at the third open row.
        if (m_limit > 0 && entries.size() >= m_limit)
            break;
    }
    return entries;
}

void FiscalQueueModel::refresh()
{
    QList<Entry> next = collect();
    bool sameRows = next.size() == m_entries.size();
    // Compares by uuid and position, so [A, B] turning into [B, A] counts as different and resets.
    for (qsizetype i = 0; sameRows && i < next.size(); ++i)
        sameRows = next.at(i).uuid == m_entries.at(i).uuid;
    if (!sameRows) {
        beginResetModel();
        m_entries = std::move(next);
        endResetModel();
        return;
    }
    m_entries = std::move(next);
    // With no rows the last index would be row -1, so an empty list emits nothing.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
}

int FiscalQueueModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FiscalQueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const Entry& e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case InvoiceRole:
        return e.invoiceNo;
    case UuidRole:
        return e.uuid;
    case ContactRole:
        return e.contactName;
    case TotalTextRole:
        return formatTotal(e.total);
    case StatusRole:
        return e.status;
    case BadgeTextRole:
        return e.statusLabel.isEmpty() ? e.status : e.statusLabel;
    case BadgeColorRole:
        return FiscalPhases::tint(FiscalPhases::of(e.status, false));
    default:
        return {};
    }
}

QHash<int, QByteArray> FiscalQueueModel::roleNames() const
{
    return {
        {UuidRole, "uuid"},
        {InvoiceRole, "invoiceNo"},
        {ContactRole, "contactName"},
        {TotalTextRole, "totalText"},
        {StatusRole, "status"},
        {BadgeTextRole, "badgeText"},
        {BadgeColorRole, "badgeColor"},
    };
}
