#pragma once

#include "SyncSupport_p.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

// What the download files share: who may read each list, and the check
// that the engine a download belongs to still lives.
namespace SyncLists {

inline const QStringList productList{QStringLiteral("product.view"), QStringLiteral("product.view_own"),
                                     QStringLiteral("product.create")};
inline const QStringList catalogSalesList{QStringLiteral("sell.view"), QStringLiteral("sell.view_own"),
                                          QStringLiteral("direct_sell.access"), QStringLiteral("sell.create"),
                                          QStringLiteral("pos.view")};
inline const QStringList contactList{QStringLiteral("supplier.view"), QStringLiteral("customer.view"),
                                     QStringLiteral("supplier.view_own"), QStringLiteral("customer.view_own"),
                                     QStringLiteral("supplier.create"), QStringLiteral("customer.create")};
inline const QStringList olderSalesList{QStringLiteral("sell.view"), QStringLiteral("sell.view_own"),
                                        QStringLiteral("direct_sell.view"), QStringLiteral("direct_sell.access"),
                                        QStringLiteral("sell.create")};
inline const QStringList expenseList{QStringLiteral("expense.access"), QStringLiteral("expense.view"),
                                     QStringLiteral("expense.create")};
inline const QStringList jobSheetList{QStringLiteral("repair.view"), QStringLiteral("repair.access"),
                                      QStringLiteral("job_sheet.view"), QStringLiteral("repair.create")};

// A download whose engine went away (an account switch) stops here.
inline void ensureAlive(const QPointer<QObject>& engine)
{
    if (!engine)
        throw SyncSupport::SyncCancelled();
}

} // namespace SyncLists
