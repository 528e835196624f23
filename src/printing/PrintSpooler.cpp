/*
 * Runs lp as a child process and, when a run fails, turns its error text into a sentence for the
 * user by looking for known English phrases. submit() returns at once; the outcome comes later
 * through the event loop, from finished() if lp ran or from errorOccurred() if it could not start,
 * so the callback runs once on either path. The queue checks read Qt's printer list anew at each
 * call.
 */
#include "PrintSpooler.h"

#include "PrintingLogging.h"
#include "ui/L10n.h"

#include <QCoreApplication>
#include <QPrinterInfo>
#include <QProcess>

namespace PrintSpooler {

namespace {

// The queue lp sends to: the one named after "-d", else the default.
QString spoolerDestination(const QStringList& arguments)
{
    // {"-d", "Front", "a.pdf"} gives "Front"; a "-d" that ends the list has no value after it and
    // falls through to the default queue.
    const qsizetype at = arguments.indexOf(QStringLiteral("-d"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    return QPrinterInfo::defaultPrinterName();
}

} // namespace

QString refusalReason(const QString& printer, const QString& lpSaid, bool started)
{
    if (!started)
        return L10n::t(QStringLiteral("print.refusedNoLp"));
    const auto said = [&lpSaid](const char* words) { return lpSaid.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // Must come before the general "does not exist" test below: with no printer named, that phrase
    // is about the default, while for a named one it means an unknown queue.
    if (said("no default destination") || (printer.isEmpty() && said("does not exist")))
        return L10n::t(QStringLiteral("print.refusedNoDefault"));
    // The name as a text of its own: a right-to-left sentence does not take
    // its words or punctuation in among the name's.
    const QString name = printer.isEmpty() ? L10n::t(QStringLiteral("labels.systemPrinter")) : printer;
    const auto withName = [&name](const char* key) { return L10n::t(QString::fromLatin1(key)).arg(name); };
    if (said("not accepting jobs"))
        return withName("print.refusedPaused");
    if (said("does not exist") || said("unknown destination") || said("not found"))
        return withName("print.refusedUnknown");
    if (said("unable to connect") || said("scheduler") || said("connection refused") || said("server-error"))
        return withName("print.refusedNoService");
    return withName("print.refusedOther");
}

void submit(const QStringList& arguments, std::function<void(bool accepted, const QString& error)> finished)
{
    // The process outlives this call, so the application owns it until one of the handlers below
    // deletes it.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("/usr/bin/lp"));
    process->setArguments(arguments);
    // lp's messages in one language, to be read and told in the user's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // refusalReason() matches English phrases only; LC_ALL overrides the other locale variables.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    const QString printer = spoolerDestination(arguments);
    QObject::connect(process, &QProcess::finished, process,
                     [process, finished, printer](int exitCode, QProcess::ExitStatus status) {
                         // The exit code means something only after a normal exit, so a crash
                         // counts as refused whatever the code.
                         const bool accepted = status == QProcess::NormalExit && exitCode == 0;
                         const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         if (!accepted) {
                             qCWarning(lcPrinting) << "lp refused the job:" << exitCode << said;
                         }
                         // Deferred, because the process is still emitting the signal that runs
                         // this handler.
                         process->deleteLater();
                         if (finished) {
                             finished(accepted, accepted ? QString() : refusalReason(printer, said));
                         }
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return; // a crash also ends in finished()
        }
        qCWarning(lcPrinting) << "lp could not start:" << process->errorString();
        process->deleteLater();
        if (finished) {
            // With started false, refusalReason() returns before it looks at the printer or the
            // text, so both may be empty.
            finished(false, refusalReason(QString(), QString(), false));
        }
    });
    process->start();
}

bool hasQueue(const QString& name)
{
    return !name.isEmpty() && QPrinterInfo::availablePrinterNames().contains(name);
}

bool anyQueue()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

} // namespace PrintSpooler
