#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Named lists of permission names that screens pass to the permission tests
// (AuthSession::canAny / storedCanAny): a list passes when the user holds any
// one of its names.
namespace POSAccess {

extern const QStringList posView;
extern const QStringList salesView;
extern const QStringList purchaseView;
extern const QStringList expenseView;
extern const QStringList repairView;
extern const QStringList panicView;
extern const QStringList productView;
extern const QStringList contactView;
extern const QStringList reportView;
extern const QStringList posEditPrice;
extern const QStringList posEditLineDiscount;
extern const QStringList posEditInvoiceDiscount;
extern const QStringList salesUpdate;
extern const QStringList salesEditPaid;
extern const QStringList salesPayment;
extern const QStringList purchaseCreate;
extern const QStringList expenseCreate;
extern const QStringList repairCreate;
extern const QStringList panicAnalyze;

// The permission that unlocks a report of the reports catalogue (id compared
// exactly); absent for an id without an entry.
std::optional<QString> reportPermission(const QString& reportId);

} // namespace POSAccess
