// orbelpos-devserver: a small seeded shop on 127.0.0.1 to try OrbelPos
// against without a business system. Prints the access code to paste into
// the sign-in screen; pairings are approved after a short moment, or at
// once by pressing Enter.

#include "DevShop.h"

#include "support/FakeBackend.h"
#include "support/FakeUsbmuxd.h"
#include "support/PanicShop.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

// Starts the seeded shop as a console program and keeps it running until a signal ends it. main
// reads the options, opens the port, builds the shop on the server, prints the access codes and
// then hands over to the event loop. From there on, requests, shop signals, Enter on standard
// input and termination signals all arrive as events on that one loop. This pipe carries the last
// of these: the signal handler writes to one end and a notifier on the other end quits the loop.
// It is global because a signal handler gets no context of its own.
int g_signalPipe[2] = {-1, -1};

void quitOnSignal(int)
{
    // Only async-signal-safe work here: wake the event loop.
    const char byte = 1;
    // The result is stored only to satisfy C libraries that warn when it is ignored; a handler
    // could do nothing useful about a failed write.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbelpos-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Servidor de desarrollo de OrbelPos (tienda de ejemplo en 127.0.0.1)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Puerto en 127.0.0.1 (0: uno libre)."),
                                        QStringLiteral("port"), QStringLiteral("8710"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Usuario API."), QStringLiteral("name"),
                                        QStringLiteral("cajero"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Contraseña API."),
                                            QStringLiteral("password"), QStringLiteral("demo-1234"));
    const QCommandLineOption approveOption(QStringLiteral("approve-after"),
                                           QStringLiteral("Milisegundos hasta aprobar un emparejamiento (-1: solo con Intro)."),
                                           QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption logOption(QStringLiteral("log-requests"), QStringLiteral("Escribe cada petición recibida."));
    const QCommandLineOption phoneOption(QStringLiteral("fake-phone"),
                                         QStringLiteral("Simula un iPhone 15 Pro conectado por USB (usbmuxd de prueba)."));
    const QCommandLineOption noFiscalOption(QStringLiteral("no-fiscal"),
                                            QStringLiteral("Sin facturación electrónica (por defecto activa: los documentos "
                                                           "quedan en cola unas consultas y luego se autorizan)."));
    const QCommandLineOption shiftingOption(QStringLiteral("shifting-lists"),
                                            QStringLiteral("Productos y contactos pierden su primer registro tras "
                                                           "servir cada página 1 (páginas que se desplazan)."));
    parser.addOptions({portOption, userOption, passwordOption, approveOption, logOption, noFiscalOption, phoneOption,
                       shiftingOption});
    // Handles --help and unknown options by itself and ends the program there, so nothing below
    // runs in those cases.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to quint16 below, which would turn 65536 into 0 and so
    // ask for a free port. Text and negative numbers already fail in toUInt. A bad port exits with
    // 2, a port that cannot be opened with 1.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "Puerto no válido: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    orbel::test::FakeBackend server;
    if (!server.listenOn(quint16(port))) {
        std::fprintf(stderr, "No se pudo escuchar en 127.0.0.1:%u\n", port);
        return 1;
    }

    orbel::dev::DevShop::Options options;
    options.username = parser.value(userOption);
    options.password = parser.value(passwordOption);
    options.approveAfterMs = parser.value(approveOption).toInt();
    options.fiscal = !parser.isSet(noFiscalOption);
    options.shiftingLists = parser.isSet(shiftingOption);
    // The shop works on the server, so it is declared after it and destroyed before it. The
    // options are complete by this point because they are handed over in the constructor.
    orbel::dev::DevShop shop(server, options);

    QTextStream out(stdout);
    out << "OrbelPos dev server on " << server.baseUrl().toString() << '\n'
        << "Access code (pairing):\n" << shop.accessCode() << '\n'
        << "Access code (direct sign-in):\n" << shop.directAccessCode() << '\n'
        << "User: " << options.username << "  API password: " << options.password << '\n'
        << (options.approveAfterMs >= 0 ? QStringLiteral("Pairings are approved after %1 ms; press Enter to approve now.\n")
                                              .arg(options.approveAfterMs)
                                        : QStringLiteral("Press Enter to approve a waiting pairing.\n"));
    // Declared outside the block so that the fake phone lives until main returns, not just until
    // its address is printed.
    std::unique_ptr<orbel::test::FakeUsbmuxd> phone;
    if (parser.isSet(phoneOption)) {
        phone = std::make_unique<orbel::test::FakeUsbmuxd>();
        // A newer panic that the panic analyzer's pattern table recognises.
        orbel::test::FakeUsbmuxd::Phone iphone = orbel::test::FakeUsbmuxd::iphone15Pro();
        // The file is added to the local description before reset hands that over to the fake.
        iphone.files.insert(QStringLiteral("/panic-full-2026-12-10-081500.000.ips"),
                            orbel::test::PanicShop::samplePanic({QStringLiteral("ANS2"), QStringLiteral("PMU")}).toUtf8());
        phone->reset({iphone});
        out << "Fake iPhone 15 Pro on " << phone->socketPath() << '\n'
            << "Start the program against it with:\n"
            << "  USBMUXD_SOCKET_ADDRESS=" << phone->address() << " make run\n";
    }
    // The handlers below write to stdout through streams of their own. Without this flush, the
    // access codes could stay in this stream's buffer until the program ends, since out is not
    // written to again.
    out.flush();

    QObject::connect(&shop, &orbel::dev::DevShop::pairingRequested, &app, [](const QString& id, const QString& device) {
        QTextStream(stdout) << "Pairing " << id << " requested by " << device << Qt::endl;
    });
    QObject::connect(&shop, &orbel::dev::DevShop::pairingApproved, &app,
                     [](const QString& id) { QTextStream(stdout) << "Pairing " << id << " approved" << Qt::endl; });
    QObject::connect(&shop, &orbel::dev::DevShop::signedIn, &app,
                     [](const QString& user) { QTextStream(stdout) << "Signed in: " << user << Qt::endl; });

    // Connected only on request, so an ordinary run prints pairings and sign-ins but not each
    // call.
    if (parser.isSet(logOption)) {
        QObject::connect(&server, &orbel::test::FakeBackend::requestReceived, &app, [&server] {
            if (const auto request = server.lastRequest())
                QTextStream(stdout) << request->method << ' ' << request->path << Qt::endl;
        });
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input, &shop] {
        char buffer[256];
        // What was typed does not matter: any input approves the waiting pairings. A terminal
        // normally delivers it when Enter is pressed.
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A closed input stays readable for ever, so a notifier left enabled would fire again and
        // again and keep the processor busy.
        if (read <= 0) {
            // Input closed (started from a script): keep serving.
            input.setEnabled(false);
            return;
        }
        const int approved = shop.approvePending();
        QTextStream(stdout) << approved << " pairing(s) approved" << Qt::endl;
    });

    // The pipe and its notifier are in place before the handlers are installed, so a signal cannot
    // arrive with no valid descriptor to write to. If the pipe cannot be made, the signals keep
    // their default action and end the process directly.
    if (::pipe(g_signalPipe) == 0) {
        auto* wake = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(wake, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, quitOnSignal);
        std::signal(SIGINT, quitOnSignal);
    }
    // Leaving through quit lets main return, so the phone, the shop and the server are destroyed
    // in the normal way, which the default action of SIGTERM would skip.
    return app.exec();
}
