/*
 * Runs one print of the current job, from choosing the document to reporting the outcome.
 * printJob() raises the printing flag, awaits chooseDocument(), hands the HTML to the print
 * pipeline and turns its outcome into an error or a notice. chooseDocument() prefers the server's
 * HTML and falls back to a document built from the record. The job can change and the printer can
 * be destroyed during the wait, so the asynchronous steps work on copies and guard access to
 * members.
 */
#include "RepairJobPrinter.h"

#include "RepairJobPrint.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "backend/UserProfile.h"
#include "device/ExamPrintTemplate.h"
#include "printing/HTMLPrintJob.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroCore>

// Only a reference to the session is kept, so the session must outlive this printer.
RepairJobPrinter::RepairJobPrinter(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void RepairJobPrinter::setJob(const RepairJob& job)
{
    m_job = job;
}

void RepairJobPrinter::setPrinting(bool printing)
{
    // Listeners hear of real changes only; setting the same state again emits nothing.
    if (m_printing == printing)
        return;
    m_printing = printing;
    Q_EMIT printingChanged(printing);
}

void RepairJobPrinter::printJob()
{
    // The flag goes up before chooseDocument() runs, because that method reads it to decide
    // whether a failed request is reported.
    setPrinting(true);
    Q_EMIT errorChanged(QString());
    Q_EMIT noticeChanged(QString());
    QPointer<RepairJobPrinter> self(this);
    // The job sheet asked for is the one printed, whatever the page shows
    // by the time the server answers.
    const QString title = m_job.number;
    // Passing this as context keeps the lambda from running once the printer is destroyed. The
    // outcome callback is handed on without such a context, so it checks the QPointer itself.
    QCoro::connect(chooseDocument(), this, [self, title](const QString& html) {
        Q_EMIT self->documentReady(html, title);
        HTMLPrintJob::run(html, title, QUrl(), PrintRole::invoice, [self, title](const PrintOutcome& outcome) {
            if (!self)
                return;
            // The flag drops before any message goes out, so a listener reacting to the message
            // already sees printing as ended.
            self->setPrinting(false);
            // What came out is what the page says: a sheet that did not
            // says so once, with why; a PDF saved instead says where.
            if (!outcome.printed)
                Q_EMIT self->errorChanged(L10n::t(QStringLiteral("print.sheetNotPrinted")).arg(title, outcome.message).trimmed());
            else if (!outcome.message.isEmpty())
                Q_EMIT self->noticeChanged(outcome.message);
        });
    });
}

QCoro::Task<QString> RepairJobPrinter::chooseDocument()
{
    QPointer<RepairJobPrinter> self(this);
    // The job copy and the local document are both taken before the wait, so they describe the
    // same job and can still be used if the printer goes away meanwhile.
    const RepairJob job = m_job;
    const QString local = fallbackHTML();
    // Without a token or a connection no request is made and no error is reported; the local
    // document is simply the answer.
    const std::optional<QString> token = m_session.accessToken();
    if (!token || !SyncEngine::shared().isOnline())
        co_return local;
    const QString path = QStringLiteral("repair/job-sheets/") + QString::number(job.id) + QStringLiteral("/print");
    const APIClient::Query none;
    QJsonObject reply;
    QString failure;
    // An exception becomes text here, so a failed request leads to the local document instead of
    // breaking the print.
    try {
        reply = co_await APIClient::shared().getJSON(path, none, *token);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Members may be gone after the wait, so this check precedes any use of them; the local copy
    // lives in the coroutine and can still be returned.
    if (!self)
        co_return local;
    if (!failure.isEmpty()) {
        // While printing, the local copy stands in and what the print came
        // to is what the page says: "server failed" over a sheet that came
        // out would not be true.
        if (m_job.id == job.id && !m_printing)
            Q_EMIT errorChanged(failure);
        co_return local;
    }
    // A reply with no usable "html" counts as no document and falls back without a message.
    const QString html = JSONValue::toString(reply.value(QStringLiteral("html"))).value_or(QString());
    if (html.isEmpty())
        co_return local;
    // Made ready for the job asked for, not a job selected meanwhile.
    co_return injectUSBExam(job, html);
}

QString RepairJobPrinter::fallbackHTML() const
{
    // True asks for a standalone document, since this one is printed alone; injectUSBExam() passes
    // false for a block placed inside the server's page.
    if (RepairJobPrint::hasUSBExam(m_job.raw))
        return ExamPrintTemplate::document(examPrintContext(true));
    return RepairJobPrint::fallbackHTML(m_job);
}

QString RepairJobPrinter::injectUSBExam(const QString& html) const
{
    return injectUSBExam(m_job, html);
}

QString RepairJobPrinter::injectUSBExam(const RepairJob& job, const QString& html) const
{
    // Without an exam the fragment stays empty, yet the call below still strips the inspection
    // tables and rewrites the labels.
    const QString fragment = RepairJobPrint::hasUSBExam(job.raw) ? ExamPrintTemplate::fragment(examPrintContext(job, false)) : QString();
    return RepairJobPrint::injectUSBExam(html, fragment, RepairJobPrint::usbCommentSummary(job.raw));
}

QString RepairJobPrinter::usbCommentSummary() const
{
    return RepairJobPrint::usbCommentSummary(m_job.raw);
}

ExamPrintTemplate::Context RepairJobPrinter::examPrintContext(bool standalone) const
{
    return examPrintContext(m_job, standalone);
}

ExamPrintTemplate::Context RepairJobPrinter::examPrintContext(const RepairJob& job, bool standalone) const
{
    ExamPrintTemplate::Context context;
    const QString business = m_session.businessName();
    context.business = business.isEmpty() ? QStringLiteral("OrbelPos") : business;
    context.logoURL = m_session.businessLogoURLText();
    QString technician = JSONValue::toString(job.raw.value(QStringLiteral("technician_name"))).value_or(QString());
    // The name on the record wins, then the signed-in profile. The username serves only when there
    // is no profile, so a profile with an empty display name leads to the generic "Técnico".
    if (technician.isEmpty()) {
        if (const std::optional<UserProfile> profile = m_session.userProfile())
            technician = profile->displayName();
        else
            technician = m_session.usernameText();
    }
    context.technician = technician.isEmpty() ? QStringLiteral("Técnico") : technician;
    context.customer = job.customer;
    context.customerMobile = RepairJobPrint::value(job.raw, QStringLiteral("customer_mobile"), QStringLiteral("customer"));
    context.jobNo = job.number;
    // This is the moment the context is built, not a date taken from the job.
    context.date = QDateTime::currentDateTime();
    context.exam = ExamPrintTemplate::exam(job.raw);
    context.hardware = ExamPrintTemplate::hardware(job.raw);
    // text() comes first so that a comment stored as a JSON list is searched as plain joined text.
    context.matches = ExamPrintTemplate::panicMatches(RepairJobPrint::text(job.raw.value(QStringLiteral("comment_by_ss"))));
    context.standalone = standalone;
    return context;
}
