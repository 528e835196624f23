#include "sales/InvoicePDFExporter.h"

#include "backend/AuthSession.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/PrintResources.h"
#include "printing/PrivatePrintFolder.h"
#include "sync/SyncEngine.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <QCoro/QCoroTask>

#include <cmath>

namespace InvoicePDFExporter {
namespace {

constexpr int kSettleMs = 450;
// The layout width that fills a 794-point page at 96 pixels per inch.
constexpr int kLayoutWidthPx = 1059;

// Nothing is loaded from outside: pictures were written into the page.
class InlineOnly : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("data") && scheme != QLatin1String("about") && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

QWebEngineProfile* exportProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(qApp);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(new InlineOnly(profile));
        QWebEngineSettings* s = profile->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    }
    return profile;
}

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
        m_view = new QWebEngineView;
        m_view->setPage(new QWebEnginePage(exportProfile(), m_view));
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->resize(kLayoutWidthPx, 1123);
        m_view->show();
        connect(m_view->page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok) {
                finish({std::nullopt, QStringLiteral("No se pudo preparar la factura.")});
                return;
            }
            QTimer::singleShot(kSettleMs, this, &Job::settled);
        });
        m_view->page()->setHtml(m_html, QUrl());
    }

private:
    // First load: measure the document. Second load: the same document with
    // a page rule of that height, which wins over the page's own (A4) rule.
    void settled()
    {
        if (m_heightPt <= 0) {
            const double heightPx = std::max(1.0, m_view->page()->contentsSize().height());
            // CSS pixels are 0.75 point in print; a little room keeps it one page.
            m_heightPt = std::ceil(heightPx * 0.75) + 4;
            m_view->page()->setHtml(m_html + QStringLiteral("<style>@page{size:%1pt %2pt;margin:0}</style>")
                                                 .arg(pageWidthPoints)
                                                 .arg(m_heightPt),
                                    QUrl());
            return;
        }
        const QPageLayout layout(QPageSize(QSizeF(pageWidthPoints, m_heightPt), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                 QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        m_view->page()->printToPdf([this](const QByteArray& pdf) { write(pdf); }, layout);
    }

    void write(const QByteArray& pdf)
    {
        if (pdf.isEmpty()) {
            finish({std::nullopt, QStringLiteral("No se pudo generar el PDF de la factura.")});
            return;
        }
        const QString folder = privatePrintFolder();
        if (folder.isEmpty()) {
            finish({std::nullopt, QStringLiteral("No se pudo preparar la carpeta privada para el PDF.")});
            return;
        }
        const QString path = folder + QStringLiteral("/OrbelPos-")
                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pdf");
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
            finish({std::nullopt, QStringLiteral("No se pudo guardar el PDF de la factura.")});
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
        m_view->deleteLater();
        deleteLater();
    }

    Completion m_completion;
    QWebEngineView* m_view = nullptr;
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
    if (id >= 1)
        html = templ.cachedSystemInvoice(id);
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
