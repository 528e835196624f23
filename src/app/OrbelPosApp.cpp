#include "OrbelPosApp.h"

#include "AppLogging.h"
#include "ui/AppNav.h"
#include "MainWindow.h"
#include "backend/APIConfig.h"
#include "backend/AuthSession.h"
#include "display/CustomerDisplaySettings.h"
#include "backend/SessionStartup.h"
#include "device/ExamPrintTemplate.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalPrintBridge.h"
#include "printing/InvoicePrintTemplate.h"
#include "store/AppDatabase.h"
#include "sync/FiscalSettingsDownload.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncEngine.h"
#include "backend/NetworkAccess.h"
#include "ui/AppAppearance.h"
#include "ui/FiscalProfile.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/PublicFile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Only async-signal-safe work here: wake the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace

OrbelPosApp::OrbelPosApp()
{
    // The session first: with a stored account it leaves the database
    // closed (the services below would otherwise reveal it on this thread)
    // and the root's start opens it while the splash paints.
    SessionStartup::deferStoreOpening();
    m_session = std::make_unique<AuthSession>();
    installServices();
    // Before any window: the splash, sign-in, About and header draw the
    // window icon, and the desktop matches windows to the installed entry
    // (and its icon) by this name.
    QGuiApplication::setWindowIcon(Icons::appIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Icons::desktopFileName));
    AppAppearance::installOnApplication();
    // The server answers in the interface's language.
    const auto askInLanguage = [] {
        NetworkAccess::setAcceptLanguage(localeIdentifier(resolvedLang(AppAppearance::shared().language())).toLatin1());
    };
    askInLanguage();
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, askInLanguage);
    m_nav = std::make_unique<AppNav>();
    m_window = std::make_unique<MainWindow>(*m_session, *m_nav);
    // The customer display greets in the shop's name.
    const auto greetAsTheShop = [this] { CustomerDisplaySettings::shared().setShopName(m_session->businessName()); };
    greetAsTheShop();
    connect(m_session.get(), &AuthSession::businessNameChanged, this, greetAsTheShop);

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { sealOnce(); });
    // The desktop session ends: leave through the same door as Quit.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        sealOnce();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

OrbelPosApp::~OrbelPosApp()
{
    m_window.reset();
    // Left alone, a sign-out made just before quitting would be cut off
    // with the process and the token would stay valid on the server.
    m_session->waitForSignOut(signOutWaitMs);
}

void OrbelPosApp::installServices()
{
    SyncEngine::shared().setTextLookup([](const QString& key) { return L10n::t(key); });
    // The engine asks the stored session for its token and rights: said here
    // as well as in the engine, so that a program started again in the same
    // process (the tests) never inherits whatever an earlier user set.
    SyncEngine::shared().setTokenProvider([] { return AuthSession::storedToken().value_or(QString()); });
    SyncEngine::shared().setPermissionCheck([](const QStringList& names) { return AuthSession::storedCanAny(names); });

    // The sync layer knows no widgets, so the UI kit's fiscal readers reach
    // it through hooks.
    FiscalProfileHooks fiscal;
    fiscal.code = [](const QJsonObject& setting, const std::optional<QJsonObject>& active) {
        return FiscalProfile::code(setting, active);
    };
    fiscal.flattenStrings = [](const QJsonValue& value) { return FiscalProfile::flattenStrings(value); };
    fiscal.detectCode = [](const QString& text) { return FiscalProfile::detectCode(text); };
    fiscal.typesForCode = [](const QString& code) {
        const FiscalProfile::TaxSystem system = FiscalProfile::types(code);
        FiscalProfileHooks::IdentityTypes types;
        for (const auto& type : system.types)
            types.append({type.code, type.label});
        return qMakePair(system.name, types);
    };
    fiscal.parseInlineTax = [](const QJsonObject& business, const QJsonObject& posSettings) {
        return FiscalProfile::parseInlineTax(business, posSettings);
    };
    fiscal.parseDisableOrderTax = [](const QJsonObject& posSettings) {
        return FiscalProfile::parseDisableOrderTax(posSettings);
    };
    SyncEngine::shared().setFiscalProfileHooks(fiscal);

    // Server pictures: the paired server and the token, read afresh on each load.
    PublicFile::setServerProvider([] { return APIConfig::shared().baseURL(); });
    PublicFile::setTokenProvider([] { return AuthSession::storedToken(); });
    // A local path is shown only for this account's own photos that wait to
    // be uploaded, inside the photo folder: never a file a server names.
    PublicFile::setLocalPhotoCheck([](const QString& path) {
        return PhotoUploader::isInsidePhotoFolder(path) && AppDatabase::shared().isUnsentPhotoFile(path);
    });
    FiscalPrintBridge::install(FiscalIssuer::shared());
    // Invoices of repair sales print the USB inspection block.
    ExamPrintTemplate::installInvoiceHook();
}

void OrbelPosApp::installSignalHandlers()
{
    if (g_signalPipe[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        qCWarning(lcApp) << "no signal pipe; SIGTERM ends the program without sealing";
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
        Q_UNUSED(notifier);
        QApplication::quit();
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void OrbelPosApp::sealOnce()
{
    if (m_sealed)
        return;
    m_sealed = true;
    // Receipts kept for printing name customers and sales: none stays in clear.
    InvoicePrintTemplate::shared().clearReceiptCache();
    // What the engine's queues still hold for the account (a page, the
    // contacts' side file) is written first: after the seal it would land
    // in clear.
    SyncEngine::shared().finishBackgroundWork();
    AppDatabase::shared().sealVault();
}
