/*
 * Holds the state behind the print station: the chosen tab, the last printer list read and one
 * note about the latest action, each announced by a signal when it is set. Changes to the shared
 * settings are persisted through a connection made in the constructor. The printer list is filled
 * by refreshPrinters(), and sortedPrinters() orders a copy of it without asking the system again.
 * Refreshing, the test label and the drawer test all write the same note, so the last one to
 * finish is what shows.
 */
#include "PrintStationController.h"

#include "CashDrawer.h"
#include "PrintSettings.h"
#include "RepairLabelPrinter.h"
#include "ui/L10n.h"

#include <QCollator>
#include <QPointer>

#include <algorithm>

// The settings are held by reference and must outlive this object. persist() must not emit
// changed() itself, or the two would call each other without end.
PrintStationController::PrintStationController(PrintSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    // No save button: each change is stored as it happens.
    connect(&m_settings, &PrintSettings::changed, this, [this] { m_settings.persist(); });
}

PrintStationController::~PrintStationController() = default;

QList<PrintStationController::Tab> PrintStationController::tabs()
{
    return {Tab::invoice, Tab::label, Tab::fiscal, Tab::repair, Tab::display, Tab::cash};
}

QString PrintStationController::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::invoice: return QStringLiteral("invoice");
    case Tab::label: return QStringLiteral("label");
    case Tab::fiscal: return QStringLiteral("fiscal");
    case Tab::repair: return QStringLiteral("repair");
    case Tab::display: return QStringLiteral("display");
    case Tab::cash: return QStringLiteral("cash");
    }
    // Reached only by a value outside the enum; having no default case lets the compiler warn when
    // a new tab is left out.
    return {};
}

QString PrintStationController::tabTitle(Tab tab)
{
    switch (tab) {
    case Tab::invoice: return L10n::t(QStringLiteral("print.tabInvoice"));
    case Tab::label: return L10n::t(QStringLiteral("print.tabLabel"));
    case Tab::fiscal: return L10n::t(QStringLiteral("print.tabFiscal"));
    case Tab::repair: return L10n::t(QStringLiteral("print.tabRepair"));
    case Tab::display: return L10n::t(QStringLiteral("print.tabDisplay"));
    case Tab::cash: return L10n::t(QStringLiteral("print.tabCash"));
    }
    return {};
}

QString PrintStationController::tabHint(Tab tab)
{
    switch (tab) {
    case Tab::invoice: return L10n::t(QStringLiteral("print.hintInvoice"));
    case Tab::label: return QStringLiteral("Zebra, Brother QL, Godex");
    case Tab::fiscal: return L10n::t(QStringLiteral("print.hintFiscal"));
    case Tab::repair: return L10n::t(QStringLiteral("print.hintRepair"));
    case Tab::display: return L10n::t(QStringLiteral("print.hintDisplay"));
    case Tab::cash: return L10n::t(QStringLiteral("print.hintCash"));
    }
    return {};
}

void PrintStationController::setTab(Tab tab)
{
    // Choosing the current tab again emits nothing, so listeners do not rebuild for no change.
    if (tab != m_tab) {
        m_tab = tab;
        Q_EMIT tabChanged();
    }
}

void PrintStationController::refreshPrinters()
{
    // Stored before the signal, so a slot that asks for the sorted printers already gets the new
    // list.
    m_printers = PrintSettings::printers();
    Q_EMIT printersChanged();
    setTestNote(m_printers.isEmpty() ? L10n::t(QStringLiteral("print.noPrinters"))
                                     : L10n::count(QStringLiteral("print.found"), m_printers.size()));
}

QList<InstalledPrinter> PrintStationController::sortedPrinters(const QList<PrinterKind>& prefer) const
{
    return sortPrinters(m_printers, prefer);
}

// Takes the list by value and sorts that copy, leaving the caller's order alone. Preferred kinds
// come first in the order given, then the rest, by name within each rank.
QList<InstalledPrinter> PrintStationController::sortPrinters(QList<InstalledPrinter> sorted, const QList<PrinterKind>& prefer)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto rank = [&prefer](const InstalledPrinter& printer) {
        const qsizetype at = prefer.indexOf(classifyPrinter(printer.name));
        // With two preferred kinds the ranks are 0, 1 and 99; 99 puts other kinds last as long as
        // prefer stays shorter than that.
        return at < 0 ? 99 : int(at);
    };
    // Stable, so names the collator finds equal, such as "Front" and "FRONT", keep their incoming
    // order within a rank.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const InstalledPrinter& a, const InstalledPrinter& b) {
        const int ra = rank(a);
        const int rb = rank(b);
        if (ra != rb) {
            return ra < rb;
        }
        return collator.compare(a.name, b.name) < 0;
    });
    return sorted;
}

void PrintStationController::setTestNote(const QString& note)
{
    m_testNote = note;
    Q_EMIT testNoteChanged();
}

PrintPaperFamily PrintStationController::activeFamily(PrintPaperKind selected, const QList<PrintPaperFamily>& families)
{
    const PrintPaperFamily own = paperFamily(selected);
    // An empty list sets no limit, and testing it here also keeps first() below from running on
    // nothing.
    if (families.contains(own) || families.isEmpty()) {
        return own;
    }
    return families.first();
}

PrintPaperKind PrintStationController::pressFamily(PrintPaperKind selected, PrintPaperFamily pressed)
{
    // Pressing the family already in use keeps the exact paper chosen; another family starts at
    // its first kind, so paperKinds() must not be empty for it.
    if (paperFamily(selected) == pressed) {
        return selected;
    }
    return paperKinds(pressed).first();
}

// Fits the paper's proportions into a 34 by 34 box, with no side under 10. A ratio of 2 gives 34
// by 17, and 0.5 gives 17 by 34. The paper's height must not be zero, since it is the divisor.
QSizeF PrintStationController::glyphSize(PrintPaperKind kind)
{
    const QSizeF size = paperSize(kind);
    const double a = size.width() / size.height();
    double w = 0;
    double h = 0;
    if (a <= 0.28) {
        w = 0.28 * 34;
        h = 34;
    } else if (a > 1) {
        w = 34;
        h = 34 / a;
    } else {
        w = 34 * a;
        h = 34;
    }
    // Very long papers lose their true proportions here: a ratio of 0.2 comes out of the first
    // branch as 9.52 by 34 and is widened to 10 by 34, and a ratio of 4 goes from 34 by 8.5 to 34
    // by 10.
    return {std::max(w, 10.0), std::max(h, 10.0)};
}

void PrintStationController::printTestLabel()
{
    // The note says what the print came to once it has ended.
    const QPointer<PrintStationController> self(this);
    RepairLabelPrinter::printNow(QStringLiteral("TEST-001"), QStringLiteral("Cliente de prueba"), QStringLiteral("SN-0000"),
                                 QStringLiteral("Equipo"), QStringLiteral("OrbelPos"), QStringLiteral("\u2014"),
                                 [self](const PrintOutcome& outcome) {
                                     // The guarded pointer turns null if the controller is
                                     // destroyed before the print ends.
                                     if (!self)
                                         return;
                                     // A failure shows its reason, and trimming drops the blank
                                     // left at the end when there is none. A printed label may
                                     // still carry a message, which then takes the place of the
                                     // plain "sent" text.
                                     if (!outcome.printed)
                                         self->setTestNote(L10n::t(QStringLiteral("print.labelNotPrinted"))
                                                               .arg(QStringLiteral("TEST-001"), outcome.message)
                                                               .trimmed());
                                     else if (!outcome.message.isEmpty())
                                         self->setTestNote(outcome.message);
                                     else
                                         self->setTestNote(L10n::t(QStringLiteral("print.testLabelSent")));
                                 });
}

void PrintStationController::testDrawer()
{
    // The pulse reports nothing back here, so the note can only name the printer it was aimed at,
    // not say that the drawer opened.
    CashDrawer::pulse();
    const QString printer = CashDrawer::targetPrinter();
    // With no printer at all nothing was sent; say so instead of naming nobody.
    setTestNote(printer.isEmpty() ? L10n::t(QStringLiteral("print.noDrawerPrinter"))
                                  : L10n::t(QStringLiteral("print.pulseSent")).arg(printer));
}
