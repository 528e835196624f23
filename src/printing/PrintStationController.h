#pragma once

#include "PrintTypes.h"

#include <QObject>
#include <QSizeF>

class PrintSettings;

// The logic of the print station screen: the tab, the detected printers,
// the note under the panes, printer order, paper families and the test
// actions. Every change of the shared print settings is stored at once
// while the controller lives (the screen owns it). Main thread.
class PrintStationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int printerCount READ printerCount NOTIFY printersChanged)
    Q_PROPERTY(QString testNote READ testNote NOTIFY testNoteChanged)

public:
    enum class Tab { invoice, label, fiscal, repair, display, cash };
    Q_ENUM(Tab)

    explicit PrintStationController(PrintSettings& settings, QObject* parent = nullptr);
    ~PrintStationController() override;

    PrintSettings& settings() const { return m_settings; }

    static QList<Tab> tabs();
    static QString rawValue(Tab tab);
    static QString tabTitle(Tab tab);
    static QString tabHint(Tab tab);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    const QList<InstalledPrinter>& printers() const { return m_printers; }
    int printerCount() const { return int(m_printers.size()); }
    // Reads the installed printers again and says how many there are.
    void refreshPrinters();
    // The printers with the preferred kinds first (in the list's order),
    // the rest after; equal ranks by name, ignoring case.
    QList<InstalledPrinter> sortedPrinters(const QList<PrinterKind>& prefer) const;
    static QList<InstalledPrinter> sortPrinters(QList<InstalledPrinter> printers, const QList<PrinterKind>& prefer);

    QString testNote() const { return m_testNote; }
    void setTestNote(const QString& note);

    // The family shown as active in a paper studio for a selected kind.
    static PrintPaperFamily activeFamily(PrintPaperKind selected, const QList<PrintPaperFamily>& families);
    // The selection after pressing a family button.
    static PrintPaperKind pressFamily(PrintPaperKind selected, PrintPaperFamily pressed);
    // The outline size, in points, of a paper's glyph.
    static QSizeF glyphSize(PrintPaperKind kind);

    // Test buttons of the repair and cash drawer tabs.
    void printTestLabel();
    void testDrawer();

Q_SIGNALS:
    void tabChanged();
    void printersChanged();
    void testNoteChanged();

private:
    PrintSettings& m_settings;
    Tab m_tab = Tab::invoice;
    QList<InstalledPrinter> m_printers;
    QString m_testNote;
};
