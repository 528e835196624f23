/*
 * Keeps this machine's printing choices as plain fields and moves them between memory and one map
 * in QSettings. The constructor loads: values are read from the map with a type check, then passed
 * through the public setters, which emit changed() only when a value differs. persist() goes the
 * other way and writes the whole map, but does nothing while m_persistReady is false, as it is
 * during loading and rereading. shared() builds the program-wide instance and registers
 * readAgain() with FreshStart, so the same object can take over the stored values later and its
 * listeners need not reconnect.
 */
#include "PrintSettings.h"

#include "core/FreshStart.h"

#include <QPrinterInfo>
#include <QSettings>
#include <QVariantMap>

namespace {

// Only values of the stored type count; anything else keeps the default.
void readBool(const QVariantMap& map, const char* key, bool& out)
{
    // A missing key gives an invalid QVariant, whose type is not Bool, so it takes the same path
    // as a wrong type: `out` keeps what the caller put in it.
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() == QMetaType::Bool) {
        out = value.toBool();
    }
}

// An empty stored string counts as a value and overwrites `out`; only a missing key or another
// type leaves it alone.
void readText(const QVariantMap& map, const char* key, QString& out)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() == QMetaType::QString) {
        out = value.toString();
    }
}

void readInt(const QVariantMap& map, const char* key, int& out)
{
    const QVariant value = map.value(QLatin1String(key));
    // Integers are accepted in these four types. A double, or a text such as "2", matches no case
    // and leaves `out` as it was.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out = static_cast<int>(value.toLongLong());
        break;
    default:
        break;
    }
}

// Papers are stored as text, so there are two ways to miss: the value is not a string, or
// fromRaw() does not know it. Both end in `fallback`, so the caller gets a usable kind either way.
PrintPaperKind readPaper(const QVariantMap& map, const char* key, PrintPaperKind fallback)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString) {
        return fallback;
    }
    return fromRaw<PrintPaperKind>(value.toString()).value_or(fallback);
}

} // namespace

PrintSettings::PrintSettings(QObject* parent)
    : QObject(parent)
{
    // Down while load() runs the setters, so that a persist() called in that time returns at once
    // instead of storing half-loaded fields.
    m_persistReady = false;
    load();
    m_persistReady = true;
}

PrintSettings::~PrintSettings() = default;

PrintSettings& PrintSettings::shared()
{
    // The lambda runs once, on the first call. The object has no parent and is not deleted here,
    // so the pointer captured for FreshStart stays valid. Registration happens here and not in the
    // constructor, which lets readAgain() make its temporary instance without registering that one
    // too.
    static PrintSettings* instance = [] {
        auto* built = new PrintSettings();
        FreshStart::add([built] { built->readAgain(); });
        return built;
    }();
    return *instance;
}

void PrintSettings::readAgain()
{
    // A second instance reads the store over the defaults, as a program
    // starting now would; its fields then replace these, publishing changes.
    const PrintSettings fresh;
    // Listeners run between these calls and can see a mix of old and new fields; with the flag
    // down, a persist() from one of them cannot write that mix to the store. Two differing fields
    // give two signals, none give silence. A new field has to join this list, or it keeps its old
    // value here.
    m_persistReady = false;
    setAutoPrintInvoiceAfterSale(fresh.m_autoPrintInvoiceAfterSale);
    setShowInvoicePrintPanel(fresh.m_showInvoicePrintPanel);
    setInvoicePrinter(fresh.m_invoicePrinter);
    setInvoicePaper(fresh.m_invoicePaper);
    setInvoiceCopies(fresh.m_invoiceCopies);
    setLabelPrinter(fresh.m_labelPrinter);
    setLabelPaper(fresh.m_labelPaper);
    setFiscalEnabled(fresh.m_fiscalEnabled);
    setFiscalPrinter(fresh.m_fiscalPrinter);
    setSendFiscalAfterSale(fresh.m_sendFiscalAfterSale);
    setFiscalPaper(fresh.m_fiscalPaper);
    setAutoPrintRepairLabelAfterClose(fresh.m_autoPrintRepairLabelAfterClose);
    setRepairLabelPrinter(fresh.m_repairLabelPrinter);
    setRepairLabelPaper(fresh.m_repairLabelPaper);
    setDrawerEnabled(fresh.m_drawerEnabled);
    setDrawerPrinter(fresh.m_drawerPrinter);
    setDrawerOpenOnCash(fresh.m_drawerOpenOnCash);
    setDrawerPin(fresh.m_drawerPin);
    m_persistReady = true;
}

void PrintSettings::load()
{
    // Without the key, toMap() gives an empty map and every read below keeps its default.
    const QVariantMap map = QSettings().value(QLatin1String(settingsKey)).toMap();

    // The locals start from the fields, which still hold their initial values from the class,
    // because the read helpers leave their target alone when nothing usable is stored.
    bool autoPrint = m_autoPrintInvoiceAfterSale;
    bool panel = m_showInvoicePrintPanel;
    QString invoicePrinterName = m_invoicePrinter;
    int copiesValue = m_invoiceCopies;
    QString labelPrinterName = m_labelPrinter;
    bool fiscal = m_fiscalEnabled;
    QString fiscalPrinterName = m_fiscalPrinter;
    bool sendFiscal = m_sendFiscalAfterSale;
    bool repairAuto = m_autoPrintRepairLabelAfterClose;
    QString repairPrinterName = m_repairLabelPrinter;
    bool drawer = m_drawerEnabled;
    QString drawerPrinterName = m_drawerPrinter;
    bool openOnCash = m_drawerOpenOnCash;
    int pin = m_drawerPin;

    readBool(map, "autoPrintInvoiceAfterSale", autoPrint);
    readBool(map, "showInvoicePrintPanel", panel);
    readText(map, "invoicePrinter", invoicePrinterName);
    // The paper defaults are written out in these calls. They repeat the initial values in the
    // class and have to change together with them.
    const PrintPaperKind invoicePaperKind = readPaper(map, "invoicePaper", PrintPaperKind::a4);
    readInt(map, "invoiceCopies", copiesValue);
    readText(map, "labelPrinter", labelPrinterName);
    const PrintPaperKind labelPaperKind = readPaper(map, "labelPaper", PrintPaperKind::label50x30);
    readBool(map, "fiscalEnabled", fiscal);
    readText(map, "fiscalPrinter", fiscalPrinterName);
    readBool(map, "sendFiscalAfterSale", sendFiscal);
    const PrintPaperKind fiscalPaperKind = readPaper(map, "fiscalPaper", PrintPaperKind::receipt80);
    readBool(map, "autoPrintRepairLabelAfterClose", repairAuto);
    readText(map, "repairLabelPrinter", repairPrinterName);
    const PrintPaperKind repairPaperKind = readPaper(map, "repairLabelPaper", PrintPaperKind::label80x50);
    readBool(map, "drawerEnabled", drawer);
    readText(map, "drawerPrinter", drawerPrinterName);
    readBool(map, "drawerOpenOnCash", openOnCash);
    readInt(map, "drawerPin", pin);

    setAutoPrintInvoiceAfterSale(autoPrint);
    setShowInvoicePrintPanel(panel);
    setInvoicePrinter(invoicePrinterName);
    setInvoicePaper(invoicePaperKind);
    // The minimum is applied here because setInvoiceCopies() takes any number: a stored 0 or -3
    // becomes 1, a stored 4 stays 4.
    setInvoiceCopies(std::max(copiesValue, 1));
    setLabelPrinter(labelPrinterName);
    setLabelPaper(labelPaperKind);
    setFiscalEnabled(fiscal);
    setFiscalPrinter(fiscalPrinterName);
    setSendFiscalAfterSale(sendFiscal);
    setFiscalPaper(fiscalPaperKind);
    setAutoPrintRepairLabelAfterClose(repairAuto);
    setRepairLabelPrinter(repairPrinterName);
    setRepairLabelPaper(repairPaperKind);
    setDrawerEnabled(drawer);
    setDrawerPrinter(drawerPrinterName);
    setDrawerOpenOnCash(openOnCash);
    setDrawerPin(pin);
}

void PrintSettings::persist()
{
    if (!m_persistReady) {
        return;
    }
    // The keys must be spelled exactly as in load(), since a mismatch reads as a missing value
    // without any error. The map starts empty, so entries under other names are gone from the
    // store after this write.
    QVariantMap map;
    map.insert(QStringLiteral("autoPrintInvoiceAfterSale"), m_autoPrintInvoiceAfterSale);
    map.insert(QStringLiteral("showInvoicePrintPanel"), m_showInvoicePrintPanel);
    map.insert(QStringLiteral("invoicePrinter"), m_invoicePrinter);
    // Written as raw text, the form that readPaper() turns back with fromRaw().
    map.insert(QStringLiteral("invoicePaper"), rawValue(m_invoicePaper));
    map.insert(QStringLiteral("invoiceCopies"), m_invoiceCopies);
    map.insert(QStringLiteral("labelPrinter"), m_labelPrinter);
    map.insert(QStringLiteral("labelPaper"), rawValue(m_labelPaper));
    map.insert(QStringLiteral("fiscalEnabled"), m_fiscalEnabled);
    map.insert(QStringLiteral("fiscalPrinter"), m_fiscalPrinter);
    map.insert(QStringLiteral("sendFiscalAfterSale"), m_sendFiscalAfterSale);
    map.insert(QStringLiteral("fiscalPaper"), rawValue(m_fiscalPaper));
    map.insert(QStringLiteral("autoPrintRepairLabelAfterClose"), m_autoPrintRepairLabelAfterClose);
    map.insert(QStringLiteral("repairLabelPrinter"), m_repairLabelPrinter);
    map.insert(QStringLiteral("repairLabelPaper"), rawValue(m_repairLabelPaper));
    map.insert(QStringLiteral("drawerEnabled"), m_drawerEnabled);
    map.insert(QStringLiteral("drawerPrinter"), m_drawerPrinter);
    map.insert(QStringLiteral("drawerOpenOnCash"), m_drawerOpenOnCash);
    map.insert(QStringLiteral("drawerPin"), m_drawerPin);
    QSettings settings;
    settings.setValue(QLatin1String(settingsKey), map);
    // Pushes the change to permanent storage now rather than at Qt's next chance.
    settings.sync();
}

QString PrintSettings::printer(PrintRole role) const
{
    switch (role) {
    case PrintRole::invoice: return m_invoicePrinter;
    case PrintRole::label: return m_labelPrinter;
    case PrintRole::fiscal: return m_fiscalPrinter;
    // Repair labels borrow the label printer when they have none of their own: an empty name here
    // and "L1" for labels gives "L1". If both are empty, so is the answer.
    case PrintRole::repairLabel: return m_repairLabelPrinter.isEmpty() ? m_labelPrinter : m_repairLabelPrinter;
    }
    return {};
}

PrintPaperKind PrintSettings::paper(PrintRole role) const
{
    switch (role) {
    case PrintRole::invoice: return m_invoicePaper;
    case PrintRole::label: return m_labelPaper;
    case PrintRole::fiscal: return m_fiscalPaper;
    // Unlike the printer, the paper is not borrowed: repair labels keep their own size even when
    // they go to the label printer.
    case PrintRole::repairLabel: return m_repairLabelPaper;
    }
    return PrintPaperKind::a4;
}

int PrintSettings::copies(PrintRole role) const
{
    // Limited again because the setter stores any number: a field set to 0 still gives one copy.
    // The other roles get one copy whatever the field holds.
    return role == PrintRole::invoice ? std::max(m_invoiceCopies, 1) : 1;
}

QList<InstalledPrinter> PrintSettings::printers()
{
    QList<InstalledPrinter> list;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        list.append(InstalledPrinter{name});
    }
    return list;
}

// The setters all end here. The comparison comes first, so writing back the value already held
// emits nothing; that ends the circle of a widget setting a field and then being refreshed by
// changed(). The field is written before the signal, so listeners read the new value. The template
// can live in this source file because its callers, the setters below, do too.
template <typename T>
void PrintSettings::assign(T& field, const T& value)
{
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT changed();
}

void PrintSettings::setAutoPrintInvoiceAfterSale(bool value) { assign(m_autoPrintInvoiceAfterSale, value); }
void PrintSettings::setShowInvoicePrintPanel(bool value) { assign(m_showInvoicePrintPanel, value); }
void PrintSettings::setInvoicePrinter(const QString& value) { assign(m_invoicePrinter, value); }
void PrintSettings::setInvoicePaper(PrintPaperKind value) { assign(m_invoicePaper, value); }
void PrintSettings::setInvoiceCopies(int value) { assign(m_invoiceCopies, value); }
void PrintSettings::setLabelPrinter(const QString& value) { assign(m_labelPrinter, value); }
void PrintSettings::setLabelPaper(PrintPaperKind value) { assign(m_labelPaper, value); }
void PrintSettings::setFiscalEnabled(bool value) { assign(m_fiscalEnabled, value); }
void PrintSettings::setFiscalPrinter(const QString& value) { assign(m_fiscalPrinter, value); }
void PrintSettings::setSendFiscalAfterSale(bool value) { assign(m_sendFiscalAfterSale, value); }
void PrintSettings::setFiscalPaper(PrintPaperKind value) { assign(m_fiscalPaper, value); }
void PrintSettings::setAutoPrintRepairLabelAfterClose(bool value) { assign(m_autoPrintRepairLabelAfterClose, value); }
void PrintSettings::setRepairLabelPrinter(const QString& value) { assign(m_repairLabelPrinter, value); }
void PrintSettings::setRepairLabelPaper(PrintPaperKind value) { assign(m_repairLabelPaper, value); }
void PrintSettings::setDrawerEnabled(bool value) { assign(m_drawerEnabled, value); }
void PrintSettings::setDrawerPrinter(const QString& value) { assign(m_drawerPrinter, value); }
void PrintSettings::setDrawerOpenOnCash(bool value) { assign(m_drawerOpenOnCash, value); }
void PrintSettings::setDrawerPin(int value) { assign(m_drawerPin, value); }
