#pragma once

#include "RepairJob.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

class AuthSession;
namespace ExamPrintTemplate {
struct Context;
}

// "Imprimir" of the job sheet page: the server's print HTML made ready (its
// inspection tables out, the USB exam block in), else a document built here,
// so a job sheet always prints; handed to the print pipeline with the
// invoice role. Main thread.
class RepairJobPrinter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)

public:
    explicit RepairJobPrinter(AuthSession& session, QObject* parent = nullptr);

    void setJob(const RepairJob& job);
    const RepairJob& job() const { return m_job; }

    // From printJob() until the print pipeline reports the job ended.
    bool printing() const { return m_printing; }

    // Returns at once; the work runs on the event loop.
    void printJob();
    // The document to print: the server's, made ready, when it can be had;
    // else the local one. A failed request reports its text through
    // errorChanged (unless a print is under way) and still gives the local
    // document.
    QCoro::Task<QString> chooseDocument();

    // The whole examination report when the job sheet has a USB exam, else
    // the short job sheet (values escaped).
    QString fallbackHTML() const;
    QString injectUSBExam(const QString& html) const;
    ExamPrintTemplate::Context examPrintContext(bool standalone) const;
    QString usbCommentSummary() const;

Q_SIGNALS:
    void printingChanged(bool printing);
    // The page's message line: empty clears it (a print starts), else why
    // the sheet did not print, or (outside a print) the failed request's text.
    void errorChanged(const QString& message);
    // Said after a print that went into a PDF: where it is; empty clears it.
    void noticeChanged(const QString& message);
    // The document and title handed to the print pipeline.
    void documentReady(const QString& html, const QString& title);

private:
    void setPrinting(bool printing);
    QString injectUSBExam(const RepairJob& job, const QString& html) const;
    ExamPrintTemplate::Context examPrintContext(const RepairJob& job, bool standalone) const;

    AuthSession& m_session;
    RepairJob m_job;
    bool m_printing = false;
};
