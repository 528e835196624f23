#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

#include <concepts>
#include <functional>
#include <optional>
#include <utility>

// Enumerations that travel as text give their text with rawValue(E) and are
// read back with fromRaw<E>(text), absent for a text that names no case.
template <typename E>
std::optional<E> fromRaw(const QString& text);

// How a print job ended: `printed` only when every copy reached the
// spooler (or the PDF offered instead was saved); otherwise `message` says
// why, in the chosen language.
struct PrintOutcome {
    bool printed = true;
    QString message;
};

// What runs when a print job ends. Takes the outcome, or nothing for a
// caller that only needs to know the job is over.
class PrintDone {
public:
    PrintDone() = default;
    PrintDone(std::nullptr_t) {}
    template <typename F>
        requires std::invocable<F&, const PrintOutcome&>
    PrintDone(F f)
        : m_f(std::move(f))
    {
    }
    template <typename F>
        requires(!std::invocable<F&, const PrintOutcome&> && std::invocable<F&>)
    PrintDone(F f)
        : m_f([f = std::move(f)](const PrintOutcome&) mutable { f(); })
    {
    }
    explicit operator bool() const { return bool(m_f); }
    void operator()(const PrintOutcome& outcome = {}) const
    {
        if (m_f)
            m_f(outcome);
    }

private:
    std::function<void(const PrintOutcome&)> m_f;
};

// What a print job is for; picks printer, paper, copies and the print panel.
enum class PrintRole { invoice, label, fiscal, repairLabel };

// The paper sizes offered for printing, in the order they are listed.
enum class PrintPaperKind {
    a0, a1, a2, a3, a4, a5, a6, a7,
    b4, b5, b6,
    letter, legal, tabloid, oficio, executive, statement, folio,
    envelopeDL, envelopeC5, envelopeC4,
    receipt58, receipt80, receipt110,
    label30x20, label40x30, label50x30, label60x40, label80x50, label100x50, label100x150,
};

// The six groups in which the print station shows the paper kinds.
enum class PrintPaperFamily { isoA, isoB, northAmerica, envelope, ticket, label };

// What an installed printer is for, guessed from its name.
enum class PrinterKind { document, receipt, label, fiscal };

QString rawValue(PrintRole role);
template <>
std::optional<PrintRole> fromRaw<PrintRole>(const QString& text);
QList<PrintRole> allPrintRoles();

QString rawValue(PrintPaperKind kind);
template <>
std::optional<PrintPaperKind> fromRaw<PrintPaperKind>(const QString& text);
QList<PrintPaperKind> allPrintPaperKinds();
// The 24 kinds that are not labels, a0 to receipt110.
QList<PrintPaperKind> documentPaperKinds();
// Width and height in points (mm × 72 ÷ 25.4).
QSizeF paperSize(PrintPaperKind kind);
// Width and height in millimetres, as named.
QSizeF paperSizeMillimetres(PrintPaperKind kind);
QString paperTitle(PrintPaperKind kind);
// "210 × 297 mm": the point size converted back and rounded.
QString paperMillimeterLabel(PrintPaperKind kind);
PrintPaperFamily paperFamily(PrintPaperKind kind);

QString rawValue(PrintPaperFamily family);
template <>
std::optional<PrintPaperFamily> fromRaw<PrintPaperFamily>(const QString& text);
QList<PrintPaperFamily> allPrintPaperFamilies();
// The button title of a family in the print station ("ISO A", "Carta / Oficio").
QString paperFamilyTitle(PrintPaperFamily family);
// The kinds of a family in declaration order.
QList<PrintPaperKind> paperKinds(PrintPaperFamily family);

QString rawValue(PrinterKind kind);
template <>
std::optional<PrinterKind> fromRaw<PrinterKind>(const QString& text);
QList<PrinterKind> allPrinterKinds();
// Guesses the kind from words in the printer's name.
PrinterKind classifyPrinter(const QString& name);
// The badge shown on a printer chip ("Ticket / POS").
QString printerKindBadge(PrinterKind kind);

// One printer known to the print system, identified by its queue name.
struct InstalledPrinter {
    QString name;
    friend bool operator==(const InstalledPrinter&, const InstalledPrinter&) = default;
};
