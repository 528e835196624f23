/*
 * Keeps the paper data in one constant table, kPapers, from which texts, titles, sizes, families
 * and lists of kinds are read. info() finds a row by the enumerator's number, so the table and
 * PrintPaperKind must stay in the same order. Roles, families and printer kinds keep their text in
 * name arrays indexed the same way: rawValue picks an entry and findRaw searches for one. Sizes
 * are held in millimetres and turned into points on request. Printer kinds are guessed separately,
 * by looking for words in the queue name.
 */
#include "PrintTypes.h"
#include "ui/L10n.h"

#include <QHash>

#include <cmath>

namespace {

// One row of the table: a kind with its text, title, size and group.
struct PaperInfo {
    PrintPaperKind kind;
    // Must differ between rows, since fromRaw stops at the first match, and stay within Latin-1,
    // the encoding in which it is read.
    const char* raw;
    // Read as UTF-8 by paperTitle, because the label titles contain the sign "×".
    const char* title;
    // Fractions are kept for the sizes defined in inches, such as 215.9 mm for 8.5 inches.
    double widthMm;
    double heightMm;
    PrintPaperFamily family;
};

using F = PrintPaperFamily;
using K = PrintPaperKind;

// Row n must describe the enumerator with value n: receipt58 has value 21 and stands in row 21,
// counting from 0. A row inserted or moved without the same change in PrintPaperKind gives the
// kinds after it another paper's size and text. The row order is also the order of the lists built
// below.
const PaperInfo kPapers[] = {
    {K::a0, "a0", "A0", 841, 1189, F::isoA},
    {K::a1, "a1", "A1", 594, 841, F::isoA},
    {K::a2, "a2", "A2", 420, 594, F::isoA},
    {K::a3, "a3", "A3", 297, 420, F::isoA},
    {K::a4, "a4", "A4", 210, 297, F::isoA},
    {K::a5, "a5", "A5", 148, 210, F::isoA},
    {K::a6, "a6", "A6", 105, 148, F::isoA},
    {K::a7, "a7", "A7", 74, 105, F::isoA},
    {K::b4, "b4", "B4", 250, 353, F::isoB},
    {K::b5, "b5", "B5", 176, 250, F::isoB},
    {K::b6, "b6", "B6", 125, 176, F::isoB},
    {K::letter, "letter", "Carta (Letter)", 215.9, 279.4, F::northAmerica},
    {K::legal, "legal", "Legal", 215.9, 355.6, F::northAmerica},
    {K::tabloid, "tabloid", "Tabloide / Ledger", 279.4, 431.8, F::northAmerica},
    {K::oficio, "oficio", "Oficio", 216, 340, F::northAmerica},
    {K::executive, "executive", "Executive", 184.2, 266.7, F::northAmerica},
    {K::statement, "statement", "Statement", 139.7, 215.9, F::northAmerica},
    {K::folio, "folio", "Folio", 215.9, 330.2, F::northAmerica},
    {K::envelopeDL, "envelopeDL", "Sobre DL", 110, 220, F::envelope},
    {K::envelopeC5, "envelopeC5", "Sobre C5", 162, 229, F::envelope},
    {K::envelopeC4, "envelopeC4", "Sobre C4", 229, 324, F::envelope},
    {K::receipt58, "receipt58", "Ticket 58 mm", 58, 200, F::ticket},
    {K::receipt80, "receipt80", "Ticket 80 mm", 80, 297, F::ticket},
    {K::receipt110, "receipt110", "Ticket 110 mm", 110, 297, F::ticket},
    {K::label30x20, "label30x20", "30\u00D720 mm", 30, 20, F::label},
    {K::label40x30, "label40x30", "40\u00D730 mm", 40, 30, F::label},
    {K::label50x30, "label50x30", "50\u00D730 mm", 50, 30, F::label},
    {K::label60x40, "label60x40", "60\u00D740 mm", 60, 40, F::label},
    {K::label80x50, "label80x50", "80\u00D750 mm", 80, 50, F::label},
    {K::label100x50, "label100x50", "100\u00D750 mm", 100, 50, F::label},
    {K::label100x150, "label100x150", "100\u00D7150 mm", 100, 150, F::label},
};

// Indexes without a range check, so a number cast to PrintPaperKind must first be known to name a
// case.
const PaperInfo& info(PrintPaperKind kind)
{
    return kPapers[static_cast<int>(kind)];
}

// An inch is 72 points or 25.4 mm, so the 210 mm width of A4 becomes about 595.28 points.
double toPoints(double mm)
{
    return mm * 72.0 / 25.4;
}

// The position in the array becomes the enumerator's value: "label" is entry 1 of kRoles and gives
// PrintRole::label, but entry 5 of kFamilies. The comparison is case-sensitive, and a text that
// matches no entry, the empty one included, gives nothing.
template <typename E, std::size_t N>
std::optional<E> findRaw(const char* const (&names)[N], const QString& text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// These three arrays follow the declaration order of their enumerations; both directions of the
// conversion depend on it.
const char* const kRoles[] = {"invoice", "label", "fiscal", "repairLabel"};
const char* const kFamilies[] = {"isoA", "isoB", "northAmerica", "envelope", "ticket", "label"};
const char* const kPrinterKinds[] = {"document", "receipt", "label", "fiscal"};

} // namespace

QString rawValue(PrintRole role)
{
    return QString::fromLatin1(kRoles[static_cast<int>(role)]);
}

template <>
std::optional<PrintRole> fromRaw<PrintRole>(const QString& text)
{
    return findRaw<PrintRole>(kRoles, text);
}

QList<PrintRole> allPrintRoles()
{
    return {PrintRole::invoice, PrintRole::label, PrintRole::fiscal, PrintRole::repairLabel};
}

QString rawValue(PrintPaperKind kind)
{
    return QString::fromLatin1(info(kind).raw);
}

template <>
std::optional<PrintPaperKind> fromRaw<PrintPaperKind>(const QString& text)
{
    // Takes the kind from the matching row instead of casting a position, unlike findRaw.
    for (const PaperInfo& paper : kPapers) {
        if (text == QLatin1String(paper.raw)) {
            return paper.kind;
        }
    }
    return std::nullopt;
}

QList<PrintPaperKind> allPrintPaperKinds()
{
    QList<PrintPaperKind> kinds;
    for (const PaperInfo& paper : kPapers) {
        kinds.append(paper.kind);
    }
    return kinds;
}

QList<PrintPaperKind> documentPaperKinds()
{
    QList<PrintPaperKind> kinds;
    for (const PaperInfo& paper : kPapers) {
        // Leaves out the seven label rows of the 31, while tickets and envelopes count as
        // documents.
        if (paper.family != F::label) {
            kinds.append(paper.kind);
        }
    }
    return kinds;
}

QSizeF paperSize(PrintPaperKind kind)
{
    // Not rounded, so paperMillimeterLabel can get the millimetres back from it.
    return {toPoints(info(kind).widthMm), toPoints(info(kind).heightMm)};
}

QSizeF paperSizeMillimetres(PrintPaperKind kind)
{
    return {info(kind).widthMm, info(kind).heightMm};
}

QString paperTitle(PrintPaperKind kind)
{
    return QString::fromUtf8(info(kind).title);
}

QString paperMillimeterLabel(PrintPaperKind kind)
{
    // Whole millimetres are shown even where the table has fractions: Statement, 139.7 by 215.9,
    // reads "140 × 216 mm".
    const QSizeF points = paperSize(kind);
    // std::round rounds halves away from zero.
    const auto back = [](double pt) { return static_cast<long long>(std::round(pt / 72.0 * 25.4)); };
    return QStringLiteral("%1 \u00D7 %2 mm").arg(back(points.width())).arg(back(points.height()));
}

PrintPaperFamily paperFamily(PrintPaperKind kind)
{
    return info(kind).family;
}

QString rawValue(PrintPaperFamily family)
{
    return QString::fromLatin1(kFamilies[static_cast<int>(family)]);
}

template <>
std::optional<PrintPaperFamily> fromRaw<PrintPaperFamily>(const QString& text)
{
    return findRaw<PrintPaperFamily>(kFamilies, text);
}

QList<PrintPaperFamily> allPrintPaperFamilies()
{
    return {F::isoA, F::isoB, F::northAmerica, F::envelope, F::ticket, F::label};
}

QString paperFamilyTitle(PrintPaperFamily family)
{
    switch (family) {
    case F::isoA: return QStringLiteral("ISO A");
    case F::isoB: return QStringLiteral("ISO B");
    case F::northAmerica: return L10n::t(QStringLiteral("print.familyLetter"));
    case F::envelope: return L10n::t(QStringLiteral("print.familyEnvelope"));
    case F::ticket: return L10n::t(QStringLiteral("print.familyTicket"));
    case F::label: return L10n::t(QStringLiteral("print.familyLabel"));
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new family has no title.
    return {};
}

QList<PrintPaperKind> paperKinds(PrintPaperFamily family)
{
    QList<PrintPaperKind> kinds;
    for (const PaperInfo& paper : kPapers) {
        if (paper.family == family) {
            kinds.append(paper.kind);
        }
    }
    return kinds;
}

QString rawValue(PrinterKind kind)
{
    return QString::fromLatin1(kPrinterKinds[static_cast<int>(kind)]);
}

template <>
std::optional<PrinterKind> fromRaw<PrinterKind>(const QString& text)
{
    return findRaw<PrinterKind>(kPrinterKinds, text);
}

QList<PrinterKind> allPrinterKinds()
{
    return {PrinterKind::document, PrinterKind::receipt, PrinterKind::label, PrinterKind::fiscal};
}

// The groups are tried in order and the first match decides, so the order matters for names that
// fit several: "Epson Fiscal" is fiscal although "epson" is a receipt word, and "Zebra Thermal" is
// a label printer although "thermal" is one too.
PrinterKind classifyPrinter(const QString& name)
{
    // The words below must be written in lower case, or they can't match.
    const QString lower = name.toLower();
    const auto any = [&lower](std::initializer_list<const char*> words) {
        for (const char* word : words) {
            if (lower.contains(QLatin1String(word))) {
                return true;
            }
        }
        return false;
    };
    if (any({"fiscal", "hka", "thefactory", "tfhka"})) {
        return PrinterKind::fiscal;
    }
    if (any({"zebra", "godex", "tsc", "label", "etiqueta", "ql-", "brother ql"})) {
        return PrinterKind::label;
    }
    if (any({"tm-", "epson", "xp-", "80mm", "receipt", "pos-", "thermal"})) {
        return PrinterKind::receipt;
    }
    // A name without a known word, or an empty one, counts as a document printer.
    return PrinterKind::document;
}

QString printerKindBadge(PrinterKind kind)
{
    switch (kind) {
    case PrinterKind::document: return L10n::t(QStringLiteral("print.kindDocument"));
    case PrinterKind::receipt: return L10n::t(QStringLiteral("print.kindReceipt"));
    case PrinterKind::label: return L10n::t(QStringLiteral("print.kindLabel"));
    case PrinterKind::fiscal: return L10n::t(QStringLiteral("print.tabFiscal"));
    }
    return {};
}
