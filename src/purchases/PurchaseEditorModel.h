#pragma once

#include "core/POSProductItem.h"
#include "ui/ContactDraft.h"
#include "ui/LocalTaxRate.h"
#include "ui/POSBranch.h"
#include "ui/POSCustomer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

// One product line of the purchase editor.
struct PurchaseLineDraft
{
    QUuid id;
    std::optional<qint64> serverId;
    qint64 productId = 0;
    qint64 variationId = 0;
    QString name;
    QString sku;
    double quantity = 0;
    double unitCost = 0;
    double discountPercent = 0;
    qint64 taxId = 0;
    QString lotNumber;
    double sellPrice = 0;

    // Unit cost after the line discount, never below 0.
    double netUnitCost() const;
    // Tax per unit at the line's rate in `taxes` (0 when none matches).
    double taxAmount(const QList<LocalTaxRate>& taxes) const;
    double lineTotal(const QList<LocalTaxRate>& taxes) const;
};

// One payment entered with a new purchase.
struct PurchasePayDraft
{
    QUuid id;
    QString method;
    double amount = 0;
    std::optional<qint64> accountId;
    QString note;
    QDateTime paidOn;
};

// The purchase editor's state and work, without widgets: the drafts and
// their totals, start-up lists and edit seeding, supplier and product
// searches, the quick supplier, and the save (sent at once online, queued in
// the outbox offline; an existing purchase only online). Main thread.
// Signals name what changed so a view can redraw one line and the totals.
class PurchaseEditorModel : public QObject
{
    Q_OBJECT
public:
    explicit PurchaseEditorModel(std::optional<QJsonObject> editingPurchase, QObject* parent = nullptr);
    ~PurchaseEditorModel() override;

    // The bearer token every server call of the editor uses (none: offline).
    void setToken(const std::optional<QString>& token) { m_token = token; }
    const std::optional<QString>& token() const { return m_token; }

    const std::optional<QJsonObject>& editingPurchase() const { return m_editingPurchase; }
    bool isEditing() const { return m_editingPurchase.has_value(); }

    // ---- state ----
    const QList<POSBranch>& branches() const { return m_branches; }
    qint64 branchID() const { return m_branchID; }
    void setBranchID(qint64 id);
    QString supplierQuery() const { return m_supplierQuery; }
    // Each change searches 280 ms later (no search is cancelled).
    void setSupplierQuery(const QString& text);
    const QList<POSCustomer>& suppliers() const { return m_suppliers; }
    const std::optional<POSCustomer>& supplier() const { return m_supplier; }
    void pickSupplier(const POSCustomer& supplier);
    void clearSupplier();
    QString productQuery() const { return m_productQuery; }
    // Each change searches 220 ms later.
    void setProductQuery(const QString& text);
    const QList<POSProductItem>& catalog() const { return m_catalog; }
    const QList<PurchaseLineDraft>& lines() const { return m_lines; }
    QString status() const { return m_status; }
    void setStatus(const QString& status);
    QString refNo() const { return m_refNo; }
    void setRefNo(const QString& text);
    QString notes() const { return m_notes; }
    void setNotes(const QString& text);
    QDateTime transactionDate() const { return m_transactionDate; }
    void setTransactionDate(const QDateTime& when);
    double exchangeRate() const { return m_exchangeRate; }
    void setExchangeRate(double rate);
    QString payTermNumber() const { return m_payTermNumber; }
    void setPayTermNumber(const QString& text);
    QString payTermType() const { return m_payTermType; }
    void setPayTermType(const QString& type);
    QString discountType() const { return m_discountType; }
    void setDiscountType(const QString& type);
    double discountAmount() const { return m_discountAmount; }
    void setDiscountAmount(double amount);
    qint64 taxId() const { return m_taxId; }
    void setTaxId(qint64 id);
    QString shippingDetails() const { return m_shippingDetails; }
    void setShippingDetails(const QString& text);
    double shippingCharges() const { return m_shippingCharges; }
    void setShippingCharges(double amount);
    const QList<PurchasePayDraft>& pays() const { return m_pays; }
    const QList<LocalTaxRate>& taxes() const { return m_taxes; }
    void setTaxes(const QList<LocalTaxRate>& taxes);
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    QString attachmentSessionID() const { return m_attachmentSessionID; }
    double canvasWidth() const { return m_canvasWidth; }
    void setCanvasWidth(double width);

    // ---- quick supplier ----
    bool showSupplierEditor() const { return m_showSupplierEditor; }
    const ContactDraft& supplierDraft() const { return m_supplierDraft; }
    void setSupplierDraft(const ContactDraft& draft) { m_supplierDraft = draft; }
    bool supplierBusy() const { return m_supplierBusy; }
    const std::optional<QString>& supplierAlert() const { return m_supplierAlert; }
    // "Nuevo proveedor" (empty draft) and "Crear proveedor" (the query as company).
    void openSupplierEditor(bool withQuery);
    void cancelSupplierEditor();
    QCoro::Task<> saveSupplier();

    // ---- lines ----
    void add(const POSProductItem& item);
    void removeLine(const QUuid& id);
    void setLineQuantity(int index, double value);
    void setLineUnitCost(int index, double value);
    void setLineDiscount(int index, double value);
    void setLineTax(int index, qint64 taxId);
    void setLineLot(int index, const QString& lot);

    // ---- payments ----
    QList<POSPaymentMethod> paymentMethods() const;
    void addPayment();
    void payTotal();
    void removePayment(const QUuid& id);
    void setPaymentMethod(int index, const QString& code);
    void setPaymentAmount(int index, double amount);
    void setPaymentNote(int index, const QString& note);
    void setPaymentDate(int index, const QDateTime& when);

    // ---- derived ----
    std::optional<POSBranch> selectedBranch() const;
    double itemsQty() const;
    double linesNet() const;
    double invoiceDiscount() const;
    double invoiceTax() const;
    double purchaseTotal() const;
    double paidTotal() const;
    double dueTotal() const;
    bool canSave() const;

    // ---- start-up ----
    // Local taxes and locations, a default location, then a server refresh.
    void bootstrap();
    QCoro::Task<> refreshBranches();
    void seedEditingPurchaseIfNeeded();

    // ---- searches ----
    QCoro::Task<> searchSuppliers();
    void searchProducts();

    // ---- save ----
    // The purchase record as the server takes it.
    QJsonObject purchaseRecord() const;
    QCoro::Task<> save();

    static QString dateText(const QDateTime& when);
    // A whole decimal number with an optional sign, nothing else.
    static std::optional<qint64> wholeNumber(const QString& text);

Q_SIGNALS:
    void lineInserted(int index);
    void lineRemoved(int index);
    void lineChanged(int index);
    void linesReset();
    void totalsChanged();
    void paysChanged();
    void branchesChanged();
    void supplierChanged();
    void suppliersChanged();
    void catalogChanged();
    // Header fields (status, dates, reference, terms, discount, tax, shipping, notes).
    void fieldsChanged();
    void busyChanged();
    void errorChanged();
    void supplierSheetChanged();
    void canvasWidthChanged();
    // A save succeeded: the host closes the editor and reloads its list.
    void finished();
    // Emitted as the sync engine is asked to sync after a save.
    void syncRequested(const QString& reason);

private:
    void setError(const std::optional<QString>& text);
    void setBusy(bool busy);
    void applyBranchRule();
    // What a save does once the server or the outbox holds the purchase,
    // taken from the editor when the save starts: it runs to its end even
    // when the editor is closed meanwhile.
    struct SaveCompletion
    {
        QString attachmentSessionID;
        // Per variation, the change of local stock.
        QList<std::pair<qint64, double>> stock;
    };
    SaveCompletion saveCompletion(bool creation) const;
    static void finishSave(QPointer<PurchaseEditorModel> self, const SaveCompletion& completion);
    static void bindAttachments(const QString& sessionID, qint64 purchaseId);
    void replaceSuppliersFromStore(const QString& text);

    std::optional<QJsonObject> m_editingPurchase;
    std::optional<QString> m_token;
    QList<POSBranch> m_branches;
    qint64 m_branchID = 0;
    QString m_supplierQuery;
    QList<POSCustomer> m_suppliers;
    std::optional<POSCustomer> m_supplier;
    QString m_productQuery;
    QList<POSProductItem> m_catalog;
    QList<PurchaseLineDraft> m_lines;
    QString m_status = QStringLiteral("received");
    QString m_refNo;
    QString m_notes;
    QDateTime m_transactionDate = QDateTime::currentDateTime();
    double m_exchangeRate = 1.0;
    QString m_payTermNumber;
    QString m_payTermType = QStringLiteral("days");
    QString m_discountType;
    double m_discountAmount = 0;
    qint64 m_taxId = 0;
    QString m_shippingDetails;
    double m_shippingCharges = 0;
    QList<PurchasePayDraft> m_pays;
    QList<LocalTaxRate> m_taxes;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_showSupplierEditor = false;
    ContactDraft m_supplierDraft;
    bool m_supplierBusy = false;
    std::optional<QString> m_supplierAlert;
    double m_canvasWidth = 1040;
    QString m_attachmentSessionID;
    bool m_didSeedEdit = false;
    // The purchase as this editor last sent it when that try may have
    // arrived; once looked for after the form changed, the server's record
    // of it (nothing more is sent), or whether the user was told it may be
    // there (the press after that sends the form as it is).
    std::optional<QJsonObject> m_unsureSent;
    std::optional<QJsonObject> m_storedEarlier;
    bool m_toldEarlierUnsure = false;
    quint64 m_supplierSeq = 0;
    quint64 m_branchSeq = 0;
};
