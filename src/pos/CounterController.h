#pragma once

#include "core/POSAmountCalculator.h"
#include "core/POSCartLine.h"
#include "core/POSPaymentLine.h"
#include "core/POSProductItem.h"
#include "device/PanicIPhoneBridge.h"
#include "printing/PrintTypes.h"
#include "ui/ContactDraft.h"
#include "ui/LocalTaxRate.h"
#include "ui/NamedRef.h"
#include "ui/POSBranch.h"
#include "ui/POSCustomer.h"
#include "store/AppDatabase.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

struct CatalogItem;
struct DeviceSnapshot;
struct LocalContact;
class SyncClock;

// One examination of the phone on the USB cable, as the USB bridge makes it.
using USBExam = PanicIPhoneBridge::Exam;

// The counter's desk: plain sale or repair intake.
enum class POSDeskMode { sale, repair };

// The state and operations of the point-of-sale counter: location, catalogue,
// cart, payments and change, customer, repair intake, the phone on the USB
// cable, the sale submission and the Yappy wait. Screens read its state, bind
// their controls to it and call its operations; they keep no sale state.
//
// Main thread only. Changes are announced by a few grouped signals (each
// names the group of properties it covers). Asynchronous operations resume
// behind a guard and do nothing more once the controller is gone. Its reads
// from the server end when it goes (a repair editor's own controller goes
// with its screen); its writes run to their end.
class CounterController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString productQuery READ productQuery WRITE setProductQuery NOTIFY catalogChanged)
    Q_PROPERTY(QString customerQuery READ customerQuery WRITE setCustomerQuery NOTIFY customerChanged)
    Q_PROPERTY(bool isCatalogLoading READ isCatalogLoading NOTIFY catalogChanged)
    Q_PROPERTY(QString categoryFilter READ categoryFilter WRITE setCategoryFilter NOTIFY catalogChanged)
    Q_PROPERTY(QString saleNote READ saleNote WRITE setSaleNote NOTIFY cartChanged)
    Q_PROPERTY(QString invoiceDiscountType READ invoiceDiscountType WRITE setInvoiceDiscountType NOTIFY cartChanged)
    Q_PROPERTY(double invoiceDiscountAmount READ invoiceDiscountAmount WRITE setInvoiceDiscountAmount NOTIFY cartChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString infoMessage READ infoText NOTIFY statusChanged)
    Q_PROPERTY(bool showMultiplePay READ showMultiplePay WRITE setShowMultiplePay NOTIFY cartChanged)
    Q_PROPERTY(bool yappyWaiting READ yappyWaiting WRITE setYappyWaiting NOTIFY yappyChanged)
    Q_PROPERTY(QString yappyOrder READ yappyOrder NOTIFY yappyChanged)
    Q_PROPERTY(QString yappyInvoice READ yappyInvoice NOTIFY yappyChanged)
    Q_PROPERTY(QString yappyStatus READ yappyStatus NOTIFY yappyChanged)
    Q_PROPERTY(QString yappyOutcome READ yappyOutcome NOTIFY yappyChanged)
    Q_PROPERTY(bool yappyEnabled READ yappyEnabled NOTIFY referencesChanged)
    Q_PROPERTY(bool allowOverselling READ allowOverselling NOTIFY referencesChanged)
    Q_PROPERTY(bool showsPOSTax READ showsPOSTax NOTIFY referencesChanged)
    Q_PROPERTY(qint64 selectedTaxId READ selectedTaxId WRITE setSelectedTaxId NOTIFY cartChanged)
    Q_PROPERTY(qint64 lastSaleId READ lastSaleId NOTIFY lastSaleChanged)
    Q_PROPERTY(QString lastSaleInvoice READ lastSaleInvoice NOTIFY lastSaleChanged)
    Q_PROPERTY(QString lastSaleContact READ lastSaleContact NOTIFY lastSaleChanged)
    Q_PROPERTY(double lastSaleTotal READ lastSaleTotal NOTIFY lastSaleChanged)
    Q_PROPERTY(bool usbConnected READ usbConnected NOTIFY deviceChanged)
    Q_PROPERTY(bool panicUSBEnabled READ panicUSBEnabled WRITE setPanicUSBEnabled NOTIFY deviceChanged)
    Q_PROPERTY(QString plateVIN READ plateVIN WRITE setPlateVIN NOTIFY repairChanged)
    Q_PROPERTY(bool repairModuleOn READ repairModuleOn NOTIFY repairChanged)
    Q_PROPERTY(bool repairDeskOpen READ repairDeskOpen WRITE setRepairDeskOpen NOTIFY repairChanged)
    Q_PROPERTY(QString linkedDeviceLabel READ linkedDeviceLabel NOTIFY catalogChanged)
    Q_PROPERTY(QString partsKind READ partsKind WRITE setPartsKind NOTIFY catalogChanged)

public:
    // A spare-part kind of the device-parts mode.
    struct PartKind {
        QString id;
        QString title;
        QStringList keys;
    };
    // An extra field of a repair job sheet.
    struct RepairCustomField {
        qint64 id = 0;
        QString label;
        bool operator==(const RepairCustomField&) const = default;
    };

    explicit CounterController(QObject* parent = nullptr);
    ~CounterController() override;

    // ---- location ----
    const QList<POSBranch>& branches() const { return m_branches; }
    const std::optional<POSBranch>& selectedBranch() const { return m_selectedBranch; }
    // Makes `branch` the location of the sale; another location abandons a
    // cart that has lines and loads the new location's catalogue and lists.
    void selectBranch(const POSBranch& branch, const std::optional<QString>& token);
    // Store key of the location last chosen with selectBranch.
    static constexpr const char* chosenLocationKey = AppDatabase::activeLocationKey;

    // ---- catalogue ----
    const QList<POSProductItem>& catalog() const { return m_catalog; }
    const std::optional<POSProductItem>& pendingVariation() const { return m_pendingVariation; }
    void setPendingVariation(const std::optional<POSProductItem>& item);
    bool isCatalogLoading() const { return m_isCatalogLoading; }
    QString productQuery() const { return m_productQuery; }
    void setProductQuery(const QString& text);
    QString categoryFilter() const { return m_categoryFilter; }
    void setCategoryFilter(const QString& category);
    QStringList catalogCategories() const;
    QList<POSProductItem> visibleCatalog() const;
    QCoro::Task<> searchProducts(std::optional<QString> token, bool announceFailure);
    // Writes the local catalogue rows and returns the tiles, sorted by name.
    QList<POSProductItem> ingestProducts(const QList<QJsonObject>& products, std::optional<qint64> branchID);
    bool scanProductQuery(bool reportMissing, bool exactOnly);
    // A code read up to its Return (a scanner's, or typed). Each is handled
    // on its own text, after the ones before it, whatever answers late: a
    // code unknown here is asked of the server, and one found nowhere is
    // said once. A code (one word with a digit) is sold only by an exact
    // match; words may pick the best match.
    void submitScan(const QString& text, std::optional<QString> token);
    bool hasPendingScans() const { return !m_pendingScans.isEmpty(); }
    // A code has come with its Return: the scanner ends its codes so, and a
    // pause in its keys (a busy moment) is no end of a code ("SKU0000064"
    // is the start of "SKU00000640"). Until then a pause ends one.
    bool scansEndWithReturn() const { return m_scansEndWithReturn; }

    // ---- customers ----
    const QList<POSCustomer>& customers() const { return m_customers; }
    const std::optional<POSCustomer>& selectedCustomer() const { return m_selectedCustomer; }
    void setSelectedCustomer(const std::optional<POSCustomer>& customer);
    // Publishes a result list as it is (the repair customer search's local step).
    void setCustomers(const QList<POSCustomer>& customers);
    QString customerQuery() const { return m_customerQuery; }
    void setCustomerQuery(const QString& text);
    void applyDefaultCustomerIfNeeded();
    QCoro::Task<> pullDefaultCustomer(std::optional<QString> token);
    QCoro::Task<> searchCustomers(std::optional<QString> token);
    QCoro::Task<std::optional<POSCustomer>> saveCustomer(ContactDraft draft, std::optional<QString> token);
    QCoro::Task<ContactDraft> loadContactDraft(qint64 id, std::optional<QString> token);
    static QList<POSCustomer> sortedCustomers(const QList<POSCustomer>& list);
    static QList<POSCustomer> localCustomerMatches(const QString& text, int limit);

    // ---- cart ----
    const QList<POSCartLine>& cart() const { return m_cart; }
    bool addToCart(const POSProductItem& item, double quantity, const std::optional<POSVariationOption>& option);
    void setQty(const QUuid& id, double quantity);
    void removeLine(const QUuid& id);
    void updateLine(const POSCartLine& line);
    std::optional<QString> warrantyName(std::optional<qint64> id) const;
    void publishCustomerDisplay();
    void clear();
    void applyPermissionLocks();
    const std::optional<QUuid>& editingLineID() const { return m_editingLineID; }
    void setEditingLineID(const std::optional<QUuid>& id);
    QString saleNote() const { return m_saleNote; }
    void setSaleNote(const QString& note);
    QString invoiceDiscountType() const { return m_invoiceDiscountType; }
    void setInvoiceDiscountType(const QString& type);
    double invoiceDiscountAmount() const { return m_invoiceDiscountAmount; }
    void setInvoiceDiscountAmount(double amount);

    // ---- totals and payments ----
    QList<POSPaymentMethod> paymentMethods() const;
    std::optional<POSPaymentMethod> yappyMethod() const;
    POSAmountCalculator::Result calculatedAmounts() const;
    double cashTaken() const;
    const QList<POSPaymentLine>& paymentLines() const { return m_paymentLines; }
    const QList<POSPaymentLine>& changeReturnLines() const { return m_changeReturnLines; }
    // The split-payment sheet removes lines directly.
    void setPaymentLines(const QList<POSPaymentLine>& lines);
    void setChangeReturnLines(const QList<POSPaymentLine>& lines);
    void addPaymentLine(const std::optional<QString>& code);
    void setPaymentMethod(const QUuid& id, const QString& code);
    void setLineAmount(const QUuid& id, double amount);
    void applyExact(const QUuid& id);
    void payWith(const QString& code, std::optional<double> amount);
    void addChangeReturnLine(const QString& code);
    void setChangeReturnAmount(const QUuid& id, double amount);
    bool showMultiplePay() const { return m_showMultiplePay; }
    void setShowMultiplePay(bool show);

    // ---- taxes and references ----
    const QList<LocalTaxRate>& taxes() const { return m_taxes; }
    qint64 selectedTaxId() const { return m_selectedTaxId; }
    void setSelectedTaxId(qint64 id);
    bool showsPOSTax() const { return m_showsPOSTax; }
    bool yappyEnabled() const { return m_yappyEnabled; }
    bool allowOverselling() const { return m_allowOverselling; }
    const QList<NamedRef>& typesOfService() const { return m_typesOfService; }
    const QList<NamedRef>& tables() const { return m_tables; }
    const QList<NamedRef>& staff() const { return m_staff; }
    const QList<NamedRef>& repairStatuses() const { return m_repairStatuses; }
    const QList<NamedRef>& warranties() const { return m_warranties; }
    const QList<NamedRef>& commissionAgents() const { return m_commissionAgents; }
    qint64 selectedTOS() const { return m_selectedTOS; }
    qint64 selectedTable() const { return m_selectedTable; }
    qint64 selectedStaff() const { return m_selectedStaff; }
    qint64 selectedCommission() const { return m_selectedCommission; }
    void setSelectedTOS(qint64 id);
    void setSelectedTable(qint64 id);
    void setSelectedStaff(qint64 id);
    void setSelectedCommission(qint64 id);

    // ---- start-up ----
    void bootstrap(const std::optional<QString>& token);
    void applyPOSTaxVisibility();
    QCoro::Task<> loadPOSSettings(QString token);
    QCoro::Task<> loadReferences(QString token);

    // ---- stored sales ----
    // Fills the counter from a stored sale to edit it. The edit keeps the
    // sale: its order tax (shown and counted while it is edited), shipping,
    // date, notes and every key the counter does not show, and the payments
    // already made; what the user changes goes over them.
    void loadInvoiceForEdit(const QJsonObject& sale, qint64 id);
    const std::optional<qint64>& editingSaleId() const { return m_editingSaleId; }

    // ---- sale ----
    // Returns at once while a sale is being recorded: a second press of a pay
    // button records nothing.
    QCoro::Task<> submit(std::optional<QString> token, QString kind, std::optional<QString> yappyPhone);
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& infoMessage() const { return m_infoMessage; }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    QString infoText() const { return m_infoMessage.value_or(QString()); }
    // A notice goes after its own time (3.2 s); an error stays until
    // dismissed or replaced. The times are the counter's, whichever view of
    // it is on screen.
    void setErrorMessage(const std::optional<QString>& text);
    // An item refused for its stock: it joins the codes that sold nothing on
    // the banner (which stay until dismissed); alone there, it goes after
    // 2.6 s, whatever language it is said in.
    void reportStockRefusal(const QString& text);
    // Tests: shorter banner times, in the same order.
    void setBannerTimes(std::chrono::milliseconds notice, std::chrono::milliseconds stockError);
    // How long a scanned code found nowhere here waits for the server before
    // it is said as not found and the scans behind it go on.
    static constexpr std::chrono::milliseconds scanLookupDeadline{4000};
    // For a print of the invoice: a print that ends without paper puts
    // why on the banner.
    PrintDone reportPrint(const QString& invoice);
    void setInfoMessage(const std::optional<QString>& text);

    bool yappyWaiting() const { return m_yappyWaiting; }
    // The screen lowers it when the waiting sheet closes; the poll then stops.
    void setYappyWaiting(bool waiting);
    QString yappyOrder() const { return m_yappyOrder; }
    QString yappyInvoice() const { return m_yappyInvoice; }
    QString yappyStatus() const { return m_yappyStatus; }
    QString yappyOutcome() const { return m_yappyOutcome; }

    qint64 lastSaleId() const { return m_lastSaleId; }
    QString lastSaleInvoice() const { return m_lastSaleInvoice; }
    QString lastSaleContact() const { return m_lastSaleContact; }
    double lastSaleTotal() const { return m_lastSaleTotal; }
    // The last sale's record for "Última": the server's copy, or the one
    // stored here, read when first asked for (few sales are printed again).
    const QJsonObject& lastSaleRaw() const;

    // ---- repair desk ----
    POSDeskMode deskMode() const { return m_deskMode; }
    void enterRepairMode();
    void enterSaleMode();
    QCoro::Task<> loadRepairMeta(QString token, std::optional<qint64> modelId);
    void beginInvoiceForRepair(const QJsonObject& job);
    bool repairModuleOn() const { return m_repairModuleOn; }
    bool repairIndustryAuto() const { return m_repairIndustryAuto; }
    QString repairSerialLabel() const { return m_repairSerialLabel; }
    QString repairBrandLabel() const { return m_repairBrandLabel; }
    QString repairModelLabel() const { return m_repairModelLabel; }
    QString repairChecklistLabel() const { return m_repairChecklistLabel; }
    QString repairProblemsLabel() const { return m_repairProblemsLabel; }
    const QStringList& repairProblems() const { return m_repairProblems; }
    const QList<RepairCustomField>& repairCustomFields() const { return m_repairCustomFields; }
    const QStringList& repairChecklistItems() const { return m_repairChecklistItems; }
    const QMap<QString, QString>& repairChecklistStates() const { return m_repairChecklistStates; }
    void setRepairChecklistState(const QString& item, const QString& state);
    const QList<NamedRef>& repairBrands() const { return m_repairBrands; }
    const QList<NamedRef>& repairModels() const { return m_repairModels; }
    qint64 selectedRepairBrand() const { return m_selectedRepairBrand; }
    qint64 selectedRepairModel() const { return m_selectedRepairModel; }
    qint64 selectedRepairWarranty() const { return m_selectedRepairWarranty; }
    qint64 selectedRepairStatus() const { return m_selectedRepairStatus; }
    void setSelectedRepairBrand(qint64 id);
    void setSelectedRepairModel(qint64 id);
    void setSelectedRepairWarranty(qint64 id);
    void setSelectedRepairStatus(qint64 id);
    QString repairDefects() const { return m_repairDefects; }
    void setRepairDefects(const QString& text);
    QDateTime repairDue() const { return m_repairDue; }
    void setRepairDue(const QDateTime& due);
    bool useRepairDue() const { return m_useRepairDue; }
    void setUseRepairDue(bool use);
    const QMap<qint64, QString>& repairCustomValues() const { return m_repairCustomValues; }
    void setRepairCustomValue(qint64 id, const QString& value);
    bool repairDeskOpen() const { return m_repairDeskOpen; }
    void setRepairDeskOpen(bool open);
    QString plateVIN() const { return m_plateVIN; }
    void setPlateVIN(const QString& text);
    const std::optional<qint64>& repairJobSheetId() const { return m_repairJobSheetId; }

    // ---- device parts ----
    static const QList<PartKind>& partKindKeywords();
    static QStringList deviceSearchTokens(const QString& model, const QString& productType);
    static QString foldName(const QString& text);
    static std::optional<NamedRef> bestRepairMatch(const QList<NamedRef>& options, const QStringList& hints);
    QString linkedDeviceLabel() const { return m_linkedDeviceLabel; }
    const QStringList& linkedDeviceTokens() const { return m_linkedDeviceTokens; }
    QString partsKind() const { return m_partsKind; }
    void setPartsKind(const QString& kind);
    const QList<POSProductItem>& partsCatalog() const { return m_partsCatalog; }
    void activateDeviceParts(const USBExam& exam);
    QCoro::Task<> loadDeviceParts(std::optional<QString> token);
    void clearDeviceParts();

    // ---- USB examination ----
    void applyUSBExam(const std::optional<USBExam>& exam, bool connected);
    QString usbExamNote() const;
    std::optional<QJsonObject> usbExamPayload() const;
    const std::optional<USBExam>& usbExam() const { return m_usbExam; }
    bool usbConnected() const { return m_usbConnected; }
    bool panicUSBEnabled() const { return m_panicUSBEnabled; }
    void setPanicUSBEnabled(bool enabled);
    const DeviceSnapshot* deviceSnapshot() const { return m_deviceSnapshot.get(); }

    // ---- written by the counter screen ----
    // The session's Yappy switch, copied when the screen appears and on changes.
    void setYappyEnabled(bool enabled);
    // Fills the counter from the local store (the screen calls it when a
    // download ends while the catalogue is still empty).
    void seedFromLocal();
    // Gives the tiles shown the price and code the local store now holds for
    // their variations (a product saved in the products section, a sync), so
    // the counter never charges a price the shop has changed.
    void followLocalCatalogue();
    // Gives the tiles shown the stock at the active location that products
    // just read back from the server hold (opening stock saved): the local
    // catalogue keeps only the total of every location.
    void followServerProducts(const QList<QJsonObject>& products);

    // ---- seams ----
    // Waits of the Yappy poll go through this clock (tests skip them).
    void setClock(std::shared_ptr<SyncClock> clock);
    static constexpr int kYappyPolls = 150;
    static constexpr std::chrono::milliseconds kYappyInterval{2000};

Q_SIGNALS:
    // branches, selectedBranch
    void branchChanged();
    // catalog, pendingVariation, isCatalogLoading, productQuery, categoryFilter,
    // linkedDeviceLabel, linkedDeviceTokens, partsKind, partsCatalog
    void catalogChanged();
    // customers, selectedCustomer, customerQuery
    void customerChanged();
    // cart, paymentLines, changeReturnLines, saleNote, invoice discount,
    // selectedTaxId, showMultiplePay, editingLineID, the service type, table,
    // waiter and commission agent, editingSaleId
    void cartChanged();
    // taxes, showsPOSTax, yappyEnabled, allowOverselling and the reference lists
    void referencesChanged();
    // deskMode and every repair intake field and list, repairJobSheetId
    void repairChanged();
    // usbExam, usbConnected, panicUSBEnabled, deviceSnapshot
    void deviceChanged();
    // errorMessage, infoMessage, isSubmitting
    void statusChanged();
    // the yappy fields
    void yappyChanged();
    // the last-sale fields
    void lastSaleChanged();
    // The controller asked the sync engine for a sync.
    void syncRequested(const QString& reason);

private:
    friend class CounterControllerPrivate;
    struct SaleContext;

    // cart
    void rejectOverstock(const QString& name, double available);
    void followPayments(bool mayCreate);
    void cutToStock(POSCartLine& line);
    // start-up
    QCoro::Task<> loadRemote(QString token);
    QCoro::Task<QList<NamedRef>> fetchNamed(QString path, QString token, QMap<QString, QString> extra,
                                            QStringList nameKeys);
    // submit
    // The sale record of the counter as it stands (no identity of its own
    // beyond `invoice` and `date`).
    QJsonObject saleRecord(const QString& invoice, const QString& date, const QString& kind,
                           const QString& yappyPhone) const;
    // An edited sale's body: the stored sale with what changed at the
    // counter written over it.
    QJsonObject editedSaleBody(const QJsonObject& record, const QString& kind) const;
    // The order tax counted: the counter's choice where it shows one, the
    // edited sale's own while one is edited.
    std::optional<double> orderTaxPercent() const;
    // The payments and change the server already holds (an edited sale's).
    double storedReturned() const;
    // The payment lines a sale of `kind` records: for a draft, quotation or
    // held sale, only those the server holds and those entered in the split
    // sheet, since no money is taken for them otherwise.
    QList<POSPaymentLine> paymentsRecorded(const QString& kind) const;
    // The totals with only `payments` paid: what they leave due is the one
    // figure every way of paying reads.
    POSAmountCalculator::Result amountsPaidBy(const QList<POSPaymentLine>& payments) const;
    // What reading the edited sale again before it is sent found.
    enum class EditRecheck {
        // As it was opened here: the edit goes.
        unchanged,
        // Changed elsewhere since: nothing sent, the cashier told what
        // changed and the counter showing the sale as it is now.
        changed,
        // Not read (a busy or failing server, a time-out): the edit is not
        // sent unchecked; `m_recheckUnread` says why.
        unread,
    };
    QCoro::Task<EditRecheck> recheckEditedSale(QString token);
    QCoro::Task<> runSubmit(std::optional<QString> token, QString kind, std::optional<QString> yappyPhone);
    // The confirmed invoice number, or nothing (refused, timed out, closed).
    QCoro::Task<std::optional<QString>> pollYappy(QString order);
    void requestSync(const QString& reason);
    void setSubmitting(bool submitting);
    void setYappyFields(const QString& order, const QString& invoice, const QString& status, const QString& outcome,
                        bool waiting);
    // `stored`: the record written here (JSON), which stands for `raw` when
    // it can be read.
    void setLastSale(qint64 id, const QString& invoice, const QString& contact, double total, const QJsonObject& raw,
                     const QByteArray& stored = {});
    // repair and device
    QCoro::Task<> autoSelectRepairCatalog(USBExam exam);
    QList<POSProductItem> rankDeviceParts(const QList<POSProductItem>& items) const;
    void markChecklistFromExam(const USBExam& exam);
    void writeUSBCommentToSaleNote();
    // store helpers
    void storeCatalogRow(CatalogItem item, const std::optional<QString>& updatedAt);
    void storeContact(LocalContact contact);

    void setCatalog(const QList<POSProductItem>& catalog);
    // scans
    // `unanswered`: the server was asked for the code and did not answer in
    // time, which the "not found" banner says. `queryEditsAtRead`: the
    // query's edit count when the code was read; keys typed since stay in the
    // field even when they spell the same code (the next code's first keys).
    bool scanText(const QString& text, bool reportMissing, bool exactOnly, bool unanswered = false,
                  std::optional<quint64> queryEditsAtRead = std::nullopt);
    QCoro::Task<> runPendingScans();
    // Writes the server's products for `code` into the local catalogue;
    // false when the server did not answer within scanLookupDeadline.
    QCoro::Task<bool> fetchForScan(QString code, QString token);
    // Puts `code` on the "not found" banner (with the codes already on it)
    // and sounds the low alert.
    void reportMissing(const QString& code, bool unanswered);
    QString missingText() const;
    bool showsMissing() const;
    // Lowers the tiles' stock by what a recorded sale took, as the local
    // store does (variation id to quantity).
    void takeFromTiles(const QHash<qint64, double>& taken);
    void setCatalogLoading(bool loading);
    void setCart(const QList<POSCartLine>& cart);

    // location
    QList<POSBranch> m_branches;
    std::optional<POSBranch> m_selectedBranch;
    // customers
    QList<POSCustomer> m_customers;
    std::optional<POSCustomer> m_selectedCustomer;
    QString m_customerQuery;
    // catalogue
    QList<POSProductItem> m_catalog;
    std::optional<POSProductItem> m_pendingVariation;
    bool m_isCatalogLoading = false;
    QString m_productQuery;
    quint64 m_productQueryEdits = 0;
    QString m_categoryFilter;
    QUuid m_catalogRequestID;
    struct PendingScan {
        QString text;
        std::optional<QString> token;
        quint64 queryEditsAtRead = 0;
    };
    QList<PendingScan> m_pendingScans;
    bool m_scansEndWithReturn = false;
    // The codes of the "not found" banner on screen: a later unknown code
    // joins them, a later sale leaves them; dismissed or replaced, they go.
    QStringList m_missingCodes;
    bool m_missingUnanswered = false;
    // The items refused for their stock on the same banner, as said.
    QStringList m_stockRefusals;
    quint64 m_stockRefusalShown = 0;
    // sale
    QList<POSCartLine> m_cart;
    QList<POSPaymentLine> m_paymentLines;
    // The stored sale's own payment behind each line loaded from it (its
    // date and note go back with it, id or not).
    QHash<QUuid, QJsonObject> m_storedPayments;
    QList<POSPaymentLine> m_changeReturnLines;
    QString m_saleNote;
    QString m_invoiceDiscountType = QStringLiteral("fixed");
    double m_invoiceDiscountAmount = 0;
    std::optional<QUuid> m_editingLineID;
    bool m_showMultiplePay = false;
    // The cashier entered the new payment lines in the split sheet; until
    // then the one line that follows the total is only a suggestion, and a
    // draft, quotation or held sale records none of it.
    bool m_paymentsEntered = false;
    // Why the last re-read of an edited sale failed, for the cashier.
    QString m_recheckUnread;
    // What an edited sale says was paid when its copy lists no payments (a
    // list's row read offline): counted as paid, never asked again, never
    // sent as a payment of its own.
    double m_paidUnlisted = 0;
    // USB
    QString m_plateVIN;
    std::optional<USBExam> m_usbExam;
    bool m_usbConnected = false;
    bool m_panicUSBEnabled = false;
    std::shared_ptr<DeviceSnapshot> m_deviceSnapshot;
    QString m_lastAutoIMEI;
    qint64 m_lastAutoBrand = 0;
    qint64 m_lastAutoModel = 0;
    QString m_lastAutoComment;
    QString m_lastUSBInfo;
    // repair
    POSDeskMode m_deskMode = POSDeskMode::sale;
    bool m_repairModuleOn = false;
    bool m_repairIndustryAuto = false;
    QString m_repairSerialLabel = QStringLiteral("IMEI / N.º de serie");
    QString m_repairBrandLabel = QStringLiteral("Fabricante");
    QString m_repairModelLabel = QStringLiteral("Modelo");
    QString m_repairChecklistLabel = QStringLiteral("Lista de verificación");
    QString m_repairProblemsLabel = QStringLiteral("Problema informado");
    QStringList m_repairProblems;
    QList<RepairCustomField> m_repairCustomFields;
    QStringList m_repairChecklistItems;
    QMap<QString, QString> m_repairChecklistStates;
    QList<NamedRef> m_repairBrands;
    QList<NamedRef> m_repairModels;
    qint64 m_selectedRepairBrand = 0;
    qint64 m_selectedRepairModel = 0;
    qint64 m_selectedRepairWarranty = 0;
    qint64 m_selectedRepairStatus = 0;
    QString m_repairDefects;
    QDateTime m_repairDue;
    bool m_useRepairDue = false;
    QMap<qint64, QString> m_repairCustomValues;
    bool m_repairDeskOpen = false;
    std::optional<qint64> m_repairJobSheetId;
    // references
    QList<NamedRef> m_typesOfService;
    QList<NamedRef> m_tables;
    QList<NamedRef> m_staff;
    QList<NamedRef> m_repairStatuses;
    QList<NamedRef> m_warranties;
    QList<NamedRef> m_commissionAgents;
    qint64 m_selectedTOS = 0;
    qint64 m_selectedTable = 0;
    qint64 m_selectedStaff = 0;
    qint64 m_selectedCommission = 0;
    QList<LocalTaxRate> m_taxes;
    qint64 m_selectedTaxId = 0;
    bool m_showsPOSTax = false;
    bool m_yappyEnabled = false;
    bool m_allowOverselling = false;
    // submission
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoMessage;
    std::chrono::milliseconds m_noticeTime{3200};
    std::chrono::milliseconds m_stockErrorTime{2600};
    // Counts the notices shown; a notice's timer clears only its own.
    quint64 m_noticeShown = 0;
    bool m_yappyWaiting = false;
    QString m_yappyOrder;
    QString m_yappyInvoice;
    QString m_yappyStatus;
    QString m_yappyOutcome = QStringLiteral("pending");
    std::optional<qint64> m_editingSaleId;
    // The sale being edited as the server gave it, and the counter's own
    // keys of it as they stood when it was loaded (what tells a change).
    QJsonObject m_editedSale;
    QJsonObject m_editedSaleKeys;
    // The stored line each cart line of the edited sale came from, and its
    // fields as loaded (SaleLineDraft::stored and ::opened), by cart line id.
    struct StoredLine {
        QJsonObject stored;
        QJsonObject opened;
    };
    QHash<QUuid, StoredLine> m_storedLines;
    // The counter's tax choice before an edited sale brought its own; back
    // when the edit ends.
    std::optional<qint64> m_taxBeforeEdit;
    // The till's own location while a sale of another one is edited; back
    // when the edit ends, so the next sale and its stock are the till's.
    std::optional<POSBranch> m_branchBeforeEdit;
    // The edited sale's tax rate where the shop's taxes here do not name it.
    std::optional<double> m_editedTaxPercent;
    // What an edited sale charges after its tax: shipping, packing charge
    // and rounding, as the server adds them.
    double m_editedShipping = 0;
    qint64 m_lastSaleId = 0;
    QString m_lastSaleInvoice;
    QString m_lastSaleContact;
    double m_lastSaleTotal = 0;
    mutable QJsonObject m_lastSaleRaw;
    mutable QByteArray m_lastSaleStored;
    // device parts
    QString m_linkedDeviceLabel;
    QStringList m_linkedDeviceTokens;
    QString m_partsKind;
    QList<POSProductItem> m_partsCatalog;
    QString m_partsBuiltKey;
    // start-up
    bool m_didBootstrap = false;
    // The server's locations, settings and lists reached the counter (a
    // start with the server out of reach reads them at the next sync).
    bool m_remoteLoaded = false;
    bool m_remoteLoading = false;
    std::shared_ptr<SyncClock> m_clock;
};
