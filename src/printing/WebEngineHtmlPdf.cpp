// The HTML engine plugin (liborbelpos-htmlpdf.so): QtWebEngine behind the
// HtmlPdfEngine interface, loaded by the program only when a page is first
// needed. Every page shares one off-the-record profile: no cookies, cache or
// storage on disk, no scripts, no plugins, and no request but the document
// itself (data:, about:, blob:, and the one file a page was told to load).
#include "HtmlPdfEngine.h"

#include <QCoreApplication>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

#include <unistd.h>

namespace {

// Per page: the profile's interceptor asks the page that made the request.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about") || scheme == QLatin1String("blob"))
            return;
        const QUrl bare = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
        if (bare.isLocalFile() && allowedFiles.contains(bare))
            return;
        info.block(true);
    }

    // The files pages were told to load (one per loading page).
    QList<QUrl> allowedFiles;
};

class WebEnginePage final : public QObject, public HtmlPdfPage
{
public:
    WebEnginePage(QWebEngineProfile* profile, LocalOnlyInterceptor* interceptor, QSize viewSize)
        : m_interceptor(interceptor)
    {
        if (viewSize.isValid()) {
            m_view = new QWebEngineView;
            m_view->setPage(new QWebEnginePage(profile, m_view));
            m_view->setAttribute(Qt::WA_DontShowOnScreen);
            m_view->resize(viewSize);
            m_view->show();
            m_page = m_view->page();
        } else {
            m_page = new QWebEnginePage(profile, this);
        }
        QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (auto finished = std::exchange(m_finished, nullptr))
                finished(ok);
        });
    }

    ~WebEnginePage() override
    {
        forgetFile();
        delete m_view;
    }

    void setHtml(const QString& html, std::function<void(bool)> finished) override
    {
        forgetFile();
        m_finished = std::move(finished);
        m_page->setHtml(html, QUrl());
    }

    void loadFile(const QString& path, std::function<void(bool)> finished) override
    {
        forgetFile();
        m_file = QUrl::fromLocalFile(path);
        if (m_interceptor)
            m_interceptor->allowedFiles.append(m_file);
        m_finished = std::move(finished);
        m_page->load(m_file);
    }

    QSizeF contentsSize() const override { return m_page->contentsSize(); }

    void printToPdf(const QPageLayout& layout, std::function<void(const QByteArray&)> done) override
    {
        const QPointer<QObject> alive(this);
        m_page->printToPdf(
            [alive, done = std::move(done)](const QByteArray& pdf) {
                if (alive && done)
                    done(pdf);
            },
            layout);
    }

private:
    void forgetFile()
    {
        if (m_interceptor && !m_file.isEmpty())
            m_interceptor->allowedFiles.removeOne(m_file);
        m_file.clear();
    }

    QPointer<LocalOnlyInterceptor> m_interceptor;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    QUrl m_file;
    std::function<void(bool)> m_finished;
};

} // namespace

// The engine refuses to start as root with its sandbox on ("Running as root
// without --no-sandbox is not supported") and ends the process. Run as root,
// as the README's commands allow, the sandbox is turned off before the
// engine first starts; for any other user it stays as the engine sets it.
void allowRunningAsRoot()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

class WebEngineHtmlPdf : public QObject, public HtmlPdfEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OrbelHtmlPdfEngine_iid)
    Q_INTERFACES(HtmlPdfEngine)

public:
    HtmlPdfPage* createPage(QSize viewSize) override
    {
        QWebEngineProfile* shared = profile();
        return new WebEnginePage(shared, m_interceptor, viewSize);
    }

private:
    QWebEngineProfile* profile()
    {
        allowRunningAsRoot();
        if (!m_profile) {
            // Off the record (no storage name): nothing of a page stays on disk.
            m_profile = new QWebEngineProfile(QCoreApplication::instance());
            m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
            m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
            m_interceptor = new LocalOnlyInterceptor(m_profile);
            m_profile->setUrlRequestInterceptor(m_interceptor);
            QWebEngineSettings* s = m_profile->settings();
            s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
            s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
            s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
            s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
            s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
            s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
            s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        }
        return m_profile;
    }

    QPointer<QWebEngineProfile> m_profile;
    LocalOnlyInterceptor* m_interceptor = nullptr;
};

#include "WebEngineHtmlPdf.moc"
