#pragma once

#include "PrintTypes.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>

class QUrl;

// Prints an HTML document for a role: its pictures and style sheets fetched
// by the program and written into it (PrintResources), rendered off screen
// (no script, nothing loaded by the page itself), laid out 794 px wide and
// fitted onto the role's paper as one PDF page, then handed to the spooler
// on the role's printer with its copies, or what the print panel chose.
// Jobs run one at a time on the main thread; a job started while another
// runs waits its turn.
class HTMLPrintJob : public QObject {
    Q_OBJECT

public:
    using Done = PrintDone;
    // What the print panel hands to the spooler for one run.
    struct PanelChoice {
        QString printerName;
        int copies = 1;
        // Pages to print, from 1; 0 and 0 print them all.
        int fromPage = 0;
        int toPage = 0;
        // Paper in millimetres; empty keeps the role's paper.
        QSizeF paperMillimetres;
    };
    // Shows the print panel for one run; may change any of the choice.
    // Returns false when the user cancels.
    using PanelHandler = std::function<bool(PanelChoice& choice, const QString& title)>;

    // Queues the document; returns at once, from any thread. `baseUrl` has
    // no effect: the document is loaded without a base address. `done` runs
    // once on the main thread when the job has ended, with how it ended.
    static void run(const QString& html, const QString& title, const QUrl& baseUrl, PrintRole role, Done done = {});

    // Replaces the print panel (the system dialog by default).
    static void setPanelHandler(PanelHandler handler);

    // The object that announces finished jobs (main thread).
    static HTMLPrintJob& events();

    // Page margins in points for a paper: 18 for A4 and Letter, 6 otherwise.
    static double marginPoints(PrintPaperKind paper);

Q_SIGNALS:
    // A job ended. `printed` is false when rendering or the spooler failed
    // or a panel was cancelled (for any of its copies); `message` then says
    // why, in the chosen language.
    void jobFinished(const QString& title, bool printed, const QString& message);

private:
    HTMLPrintJob() = default;
};
