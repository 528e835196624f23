#include "sales/InvoicePDFExporter.h"

#include "backend/AuthSession.h"
#include "printing/HtmlPdfEngine.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/PrintResources.h"
#include "printing/PrivatePrintFolder.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cmath>
#include <memory>

namespace InvoicePDFExporter {
namespace {

constexpr int kSettleMs = 450;
// The layout width that fills a 794-point page at 96 pixels per inch.
constexpr int kLayoutWidthPx = 1059;

// One export: a hidden view renders the page (so its height is known), then
// the page prints itself onto one sheet of that height.
class Job : public QObject
{
public:
    Job(Completion completion)
        : m_completion(std::move(completion))
    {
    }

    void start(const QString& html)
    {
        m_html = html;
        HtmlPdfEngine* engine = HtmlPdfEngine::instance();
        if (!engine) {
            finish({std::nullopt, L10n::t(QStringLiteral("pdf.invoiceNotReady")) + QLatin1Char(' ') + HtmlPdfEngine::unavailableText()});
            return;
        }
        m_page.reset(engine->createPage(QSize(kLayoutWidthPx, 1123)));
        m_page->setHtml(m_html, [this](bool ok) { loaded(ok); });
    }

private:
    void loaded(bool ok)
    {
        if (!ok) {
            finish({std::nullopt, L10n::t(QStringLiteral("pdf.invoiceNotReady"))});
            return;
        }
        QTimer::singleShot(kSettleMs, this, &Job::settled);
    }

    // First load: measure the document. Second load: the same document with
    // a page rule of that height, which wins over the page's own (A4) rule.
    void settled()
    {
        if (m_heightPt <= 0) {
            const double heightPx = std::max(1.0, m_page->contentsSize().height());
            // CSS pixels are 0.75 point in print; a little room keeps it one page.
            m_heightPt = std::ceil(heightPx * 0.75) + 4;
            m_page->setHtml(m_html + QStringLiteral("<style>@page{size:%1pt %2pt;margin:0}</style>")
                                         .arg(pageWidthPoints)
                                         .arg(m_heightPt),
                            [this](bool ok) { loaded(ok); });
            return;
        }
        const QPageLayout layout(QPageSize(QSizeF(pageWidthPoints, m_heightPt), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                 QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        m_page->printToPdf(layout, [this](const QByteArray& pdf) { write(pdf); });
    }

    void write(const QByteArray& pdf)
    {
        if (pdf.isEmpty()) {
            finish({std::nullopt, L10n::t(QStringLiteral("pdf.invoiceNotMade"))});
            return;
        }
        const QString folder = privatePrintFolder();
        if (folder.isEmpty()) {
            finish({std::nullopt, L10n::t(QStringLiteral("pdf.noPrivateFolder"))});
            return;
        }
        const QString path = folder + QStringLiteral("/OrbelPos-")
                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pdf");
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
            finish({std::nullopt, L10n::t(QStringLiteral("pdf.invoiceNotSaved"))});
            return;
        }
        finish({path, QString()});
    }

    void finish(const Result& result)
    {
        if (m_done)
            return;
        m_done = true;
        if (m_completion)
            m_completion(result);
        // The page goes with the job, from the event loop: this may run
        // inside one of its callbacks.
        deleteLater();
    }

    Completion m_completion;
    std::unique_ptr<HtmlPdfPage> m_page;
    QString m_html;
    double m_heightPt = 0;
    bool m_done = false;
};

QCoro::Task<> exportTask(std::optional<QJsonObject> detail, std::optional<InvoiceSale> sale, Completion completion)
{
    const qint64 id = sale ? sale->id : 0;
    InvoicePrintTemplate& templ = InvoicePrintTemplate::shared();
    // The token through the session's accessor, never the settings file.
    const std::optional<QString> token = AuthSession::storedToken();
    if (id >= 1 && SyncEngine::shared().isOnline() && token && !token->isEmpty()) {
        const QString bearer = *token;
        co_await templ.prefetchPrintReceipt(id, bearer);
    }
    std::optional<QString> html;
    // The server's own receipt, unless an edit made here since waits to
    // be sent: then the sale is the one this computer holds.
    if (id >= 1) {
        html = templ.takeCachedSystemInvoice(id);
        if (html && AppDatabase::shared().saleEditWaiting(id))
            html.reset();
    }
    if (!html)
        html = templ.html(sale, detail);
    const QString page = *html;
    const QString embedded = co_await PrintResources::embed(page, token);
    auto* job = new Job(std::move(completion));
    job->start(embedded);
}

} // namespace

void make(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale, Completion completion)
{
    exportTask(detail, sale, std::move(completion));
}

} // namespace InvoicePDFExporter
