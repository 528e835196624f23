// The program's start as its main() runs it (session, store opened by the
// start, the window and its event loop), for the keyring start tests:
//   keyring_start_child seed <server>        stores a signed-in session
//   keyring_start_child run <holdMs> [sell]  starts the program; once the
//       window settles prints what it shows, keeps running for holdMs, quits
// "sell" leaves one sale in the outbox once the shell shows.
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "session/StoreAccountScope.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A crash says what it was and where, on the lines the test reads, before
// the process dies of it as it would have: a rare crash is then mended from
// the one run that showed it.
void sayCrash(int signal)
{
    const char* name = strsignal(signal);
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, "crash: ", 7);
    written = ::write(STDOUT_FILENO, name, std::strlen(name));
    written = ::write(STDOUT_FILENO, "\n", 1);
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), STDOUT_FILENO);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void reportCrashes()
{
    void* warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder now, not inside the handler
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::signal(signal, sayCrash);
}

} // namespace

int main(int argc, char** argv)
{
    reportCrashes();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QApplication::setApplicationName(QStringLiteral("OrbelPos"));
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;

    if (args.at(1) == QLatin1String("seed")) {
        const bool keyring = platform::SecretStore::shared().backend() == platform::SecretStore::Backend::SecretService;
        say(keyring ? QStringLiteral("backend secret-service") : QStringLiteral("backend file"));
        KeychainHelper::save(QStringLiteral("tok-llavero"), QStringLiteral("orbelpos_access_token"));
        QSettings().setValue(QStringLiteral("orbelpos_username"), QStringLiteral("caja1"));
        POSConnection::save(QUrl(args.at(2)), QStringLiteral("caja1"));
        return 0;
    }

    const int holdMs = args.at(2).toInt();
    const bool sell = args.size() > 3 && args.at(3) == QLatin1String("sell");
    OrbelPosApp::installSignalHandlers();
    StoreAccountScope::installShared();
    OrbelPosApp orbel;
    orbel.window().show();

    QTimer watch;
    int waited = 0;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        waited += 100;
        QWidget* content = orbel.window().rootView()->content();
        QString seen;
        if (qobject_cast<MainShellView*>(content)) {
            if (sell) {
                AppDatabase::shared().store()->run(
                    QStringLiteral("INSERT INTO ob_spool(uuid,kind,payload,status,attempts,created_at) "
                                   "VALUES('venta-llavero','sell','{\"sells\":[]}','queued',0,'2026-12-17T10:00:00Z')"));
            }
            seen = QStringLiteral("shell %1 unsent %2")
                       .arg(AppDatabase::shared().activeScopeID())
                       .arg(AppDatabase::shared().pendingOutboxCount());
        } else if (content && content->objectName() == QLatin1String("storeUnavailableView")) {
            const auto* explanation = content->findChild<QLabel*>(QStringLiteral("storeExplanationLabel"));
            const auto* setAside = content->findChild<QWidget*>(QStringLiteral("setAsideStoreButton"));
            seen = QStringLiteral("unavailable: ") + (explanation ? explanation->text() : QString())
                   + (setAside && setAside->isVisible() ? QStringLiteral(" +apartar") : QString());
        } else if (waited >= 90000) {
            seen = QStringLiteral("stuck on ") + (content ? QString::fromLatin1(content->metaObject()->className()) : QString());
        }
        if (seen.isEmpty())
            return;
        watch.stop();
        say(seen);
        QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
    });
    watch.start(100);
    const int code = app.exec();
    orbel.sealOnce();
    return code;
}
