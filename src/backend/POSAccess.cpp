/*
 * Holds the permission names behind views, edits and reports as constant lists, plus a table from
 * a report id to the single permission that opens it. One held name satisfies a list, so adding a
 * name widens access and the order has no effect. The include matters: its extern declarations
 * give these const lists external linkage, without which they would be local to this file.
 */
#include "POSAccess.h"

#include <QHash>

namespace POSAccess {

const QStringList posView{"sell.view", "sell.view_own", "direct_sell.access", "sell.create", "pos.view"};
const QStringList salesView{"sell.view", "sell.view_own", "direct_sell.view", "direct_sell.access", "sell.create"};
const QStringList purchaseView{"purchase.view", "purchase.view_own", "purchase.create", "view_purchase"};
const QStringList expenseView{"expense.access", "expense.view", "expense.create"};
const QStringList repairView{"repair.view", "repair.access", "job_sheet.view", "repair.create"};
const QStringList panicView{"panic_analyzer.analyze", "panic_analyzer.view_history"};
const QStringList productView{"product.view", "product.view_own", "product.create"};
// Covers suppliers and customers together: customer.view alone passes, so a pass does not tell
// which of the two the user may see.
const QStringList contactView{"supplier.view",     "customer.view",   "supplier.view_own",
                              "customer.view_own", "supplier.create", "customer.create"};
// Holds the permission of each entry in reportPermission()'s table except that of "activity", plus
// view_reports and report.view, which no entry there uses. A permission added to the table alone
// would not pass this list.
const QStringList reportView{"profit_loss_report.view",
                             "purchase_n_sell_report.view",
                             "tax_report.view",
                             "contacts_report.view",
                             "stock_report.view",
                             "trending_product_report.view",
                             "items_report.view",
                             "product_purchase_report.view",
                             "product_sell_report.view",
                             "purchase_payment_report.view",
                             "sell_payment_report.view",
                             "expense_report.view",
                             "register_report.view",
                             "sales_representative.view",
                             "table_report.view",
                             "service_staff_report.view",
                             "view_reports",
                             "report.view"};
// Either screen's name is enough, so a pass does not tell the two screens apart.
const QStringList posEditPrice{"edit_product_price_from_pos_screen", "edit_product_price_from_sale_screen"};
const QStringList posEditLineDiscount{"edit_product_discount_from_pos_screen", "edit_product_discount_from_sale_screen"};
const QStringList posEditInvoiceDiscount{"discount.access", "edit_invoice_discount", "add_invoice_discount"};
const QStringList salesUpdate{"sell.update", "edit_sell", "update_sell"};
const QStringList salesEditPaid{"edit_invoice", "edit_paid_invoice", "edit_paid_invoices", "update_paid_invoice"};
const QStringList salesPayment{"sell.payments", "edit_pos_payment", "edit_invoice_payment"};
// Not a subset of purchaseView: create_purchase alone passes here but not there.
const QStringList purchaseCreate{"purchase.create", "create_purchase"};
const QStringList expenseCreate{"expense.create", "expense.add"};
const QStringList repairCreate{"repair.create", "job_sheet.create"};
const QStringList panicAnalyze{"panic_analyzer.analyze"};

std::optional<QString> reportPermission(const QString& reportId)
{
    // Built on the first call, which the language guards against concurrent callers, and constant
    // afterwards, so lookups need no lock.
    static const QHash<QString, QString> table{
        {"profit-loss", "profit_loss_report.view"},
        {"purchase-sale", "purchase_n_sell_report.view"},
        {"purchase-sale-product", "purchase_n_sell_report.view"},
        {"tax", "tax_report.view"},
        {"supplier-customer", "contacts_report.view"},
        {"customer-groups", "contacts_report.view"},
        {"aging", "contacts_report.view"},
        {"stock", "stock_report.view"},
        {"stock-adj", "stock_report.view"},
        {"trending", "trending_product_report.view"},
        {"items", "items_report.view"},
        {"product-purchase", "product_purchase_report.view"},
        {"product-sell", "product_sell_report.view"},
        {"purchase-pay", "purchase_payment_report.view"},
        {"sell-pay", "sell_payment_report.view"},
        {"expense", "expense_report.view"},
        {"register", "register_report.view"},
        {"sales-rep", "sales_representative.view"},
        {"table", "table_report.view"},
        {"service-staff", "service_staff_report.view"},
        {"activity", "sell.view"},
    };
    const auto it = table.constFind(reportId);
    // Case counts: "aging" gives contacts_report.view, while "Aging" gives no value, which a
    // caller must handle apart from a permission name.
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace POSAccess
