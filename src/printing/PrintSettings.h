/*
 * Holds the printing choices as fields behind getters, setters and Qt properties, with one
 * changed() signal for all of them. Values enter through load() at construction, through the
 * setters or through readAgain(), and reach the store only by persist(), so an edit that is to
 * last needs a persist() after it. The role queries printer(), paper() and copies() add fallbacks
 * and limits, so their answers can differ from the plain getters.
 */
#pragma once

#include "PrintTypes.h"

#include <QObject>

// This machine's printing choices by role, kept in the per-user settings
// under one key and never sent to the server. Main thread only. Setters
// publish through changed() and do not store; persist() stores all fields.
class PrintSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoPrintInvoiceAfterSale READ autoPrintInvoiceAfterSale WRITE setAutoPrintInvoiceAfterSale NOTIFY changed)
    Q_PROPERTY(bool showInvoicePrintPanel READ showInvoicePrintPanel WRITE setShowInvoicePrintPanel NOTIFY changed)
    Q_PROPERTY(QString invoicePrinter READ invoicePrinter WRITE setInvoicePrinter NOTIFY changed)
    Q_PROPERTY(int invoiceCopies READ invoiceCopies WRITE setInvoiceCopies NOTIFY changed)
    Q_PROPERTY(QString labelPrinter READ labelPrinter WRITE setLabelPrinter NOTIFY changed)
    Q_PROPERTY(bool fiscalEnabled READ fiscalEnabled WRITE setFiscalEnabled NOTIFY changed)
    Q_PROPERTY(QString fiscalPrinter READ fiscalPrinter WRITE setFiscalPrinter NOTIFY changed)
    Q_PROPERTY(bool sendFiscalAfterSale READ sendFiscalAfterSale WRITE setSendFiscalAfterSale NOTIFY changed)
    Q_PROPERTY(bool autoPrintRepairLabelAfterClose READ autoPrintRepairLabelAfterClose WRITE setAutoPrintRepairLabelAfterClose NOTIFY changed)
    Q_PROPERTY(QString repairLabelPrinter READ repairLabelPrinter WRITE setRepairLabelPrinter NOTIFY changed)
    Q_PROPERTY(bool drawerEnabled READ drawerEnabled WRITE setDrawerEnabled NOTIFY changed)
    Q_PROPERTY(QString drawerPrinter READ drawerPrinter WRITE setDrawerPrinter NOTIFY changed)
    Q_PROPERTY(bool drawerOpenOnCash READ drawerOpenOnCash WRITE setDrawerOpenOnCash NOTIFY changed)
    Q_PROPERTY(int drawerPin READ drawerPin WRITE setDrawerPin NOTIFY changed)

public:
    // All fields sit in one map under this key. With another text the stored map is no longer
    // found, and loading falls back to the initial values below.
    static constexpr const char* settingsKey = "orbelpos_local_print_settings";

    // Loads from the settings store. The program uses shared(); tests make
    // a second instance to read back what was stored.
    explicit PrintSettings(QObject* parent = nullptr);
    ~PrintSettings() override;

    // The one instance of the program, created on first use.
    static PrintSettings& shared();

    // Stores all 18 fields at once, replacing what was stored.
    void persist();

    // For PrintRole::repairLabel an empty own name is answered with the label printer, so the
    // result can differ from repairLabelPrinter(). An empty result means that no printer was
    // named.
    QString printer(PrintRole role) const;
    PrintPaperKind paper(PrintRole role) const;
    // At least 1 for invoices, even if the field holds less; exactly 1 for the other roles.
    int copies(PrintRole role) const;
    // The print system's queues, asked anew on every call.
    static QList<InstalledPrinter> printers();

    // The plain getters return the field as it is: after setInvoiceCopies(0), invoiceCopies()
    // gives 0 where copies() gives 1.
    bool autoPrintInvoiceAfterSale() const { return m_autoPrintInvoiceAfterSale; }
    bool showInvoicePrintPanel() const { return m_showInvoicePrintPanel; }
    QString invoicePrinter() const { return m_invoicePrinter; }
    // The four paper choices have no Q_PROPERTY above, so they are reached through these C++
    // getters and setters and not by property name.
    PrintPaperKind invoicePaper() const { return m_invoicePaper; }
    int invoiceCopies() const { return m_invoiceCopies; }
    QString labelPrinter() const { return m_labelPrinter; }
    PrintPaperKind labelPaper() const { return m_labelPaper; }
    bool fiscalEnabled() const { return m_fiscalEnabled; }
    QString fiscalPrinter() const { return m_fiscalPrinter; }
    bool sendFiscalAfterSale() const { return m_sendFiscalAfterSale; }
    PrintPaperKind fiscalPaper() const { return m_fiscalPaper; }
    bool autoPrintRepairLabelAfterClose() const { return m_autoPrintRepairLabelAfterClose; }
    QString repairLabelPrinter() const { return m_repairLabelPrinter; }
    PrintPaperKind repairLabelPaper() const { return m_repairLabelPaper; }
    bool drawerEnabled() const { return m_drawerEnabled; }
    QString drawerPrinter() const { return m_drawerPrinter; }
    bool drawerOpenOnCash() const { return m_drawerOpenOnCash; }
    int drawerPin() const { return m_drawerPin; }

    // The setters take the value unchecked and emit only if it differs from the field. The signal
    // does not tell which field changed, so listeners read back whatever they show.
    void setAutoPrintInvoiceAfterSale(bool value);
    void setShowInvoicePrintPanel(bool value);
    void setInvoicePrinter(const QString& value);
    void setInvoicePaper(PrintPaperKind value);
    void setInvoiceCopies(int value);
    void setLabelPrinter(const QString& value);
    void setLabelPaper(PrintPaperKind value);
    void setFiscalEnabled(bool value);
    void setFiscalPrinter(const QString& value);
    void setSendFiscalAfterSale(bool value);
    void setFiscalPaper(PrintPaperKind value);
    void setAutoPrintRepairLabelAfterClose(bool value);
    void setRepairLabelPrinter(const QString& value);
    void setRepairLabelPaper(PrintPaperKind value);
    void setDrawerEnabled(bool value);
    void setDrawerPrinter(const QString& value);
    void setDrawerOpenOnCash(bool value);
    void setDrawerPin(int value);

Q_SIGNALS:
    // Any of the 18 fields changed (loading included).
    void changed();

private:
    // For the constructor: it relies on the fields still holding their initial values, which serve
    // as defaults.
    void load();
    // Brings this object to the stored state. Edits that were not persisted are dropped, and
    // fields missing from the store go back to their initial values.
    void readAgain();
    template <typename T>
    void assign(T& field, const T& value);

    // These initial values double as defaults for missing keys. A new field also needs its lines
    // in load(), persist() and readAgain().
    bool m_autoPrintInvoiceAfterSale = false;
    bool m_showInvoicePrintPanel = true;
    QString m_invoicePrinter;
    PrintPaperKind m_invoicePaper = PrintPaperKind::a4;
    int m_invoiceCopies = 1;
    QString m_labelPrinter;
    PrintPaperKind m_labelPaper = PrintPaperKind::label50x30;
    bool m_fiscalEnabled = false;
    QString m_fiscalPrinter;
    bool m_sendFiscalAfterSale = false;
    PrintPaperKind m_fiscalPaper = PrintPaperKind::receipt80;
    bool m_autoPrintRepairLabelAfterClose = false;
    // Empty makes printer() answer with the label printer.
    QString m_repairLabelPrinter;
    PrintPaperKind m_repairLabelPaper = PrintPaperKind::label80x50;
    bool m_drawerEnabled = false;
    QString m_drawerPrinter;
    bool m_drawerOpenOnCash = true;
    // The settings view offers 0 and 1, and shows any value but 1 as 0.
    int m_drawerPin = 0;
    // False while load() or readAgain() runs, which turns persist() into a no-op. It holds back
    // storing only; changed() is still emitted.
    bool m_persistReady = false;
};
