#include "PrintSpooler.h"

#include "PrintingLogging.h"

#include <QCoreApplication>
#include <QPrinterInfo>
#include <QProcess>

namespace PrintSpooler {

void submit(const QStringList& arguments, std::function<void(bool accepted, const QString& error)> finished)
{
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("/usr/bin/lp"));
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, finished](int exitCode, QProcess::ExitStatus status) {
                         const bool accepted = status == QProcess::NormalExit && exitCode == 0;
                         const QString error = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         if (!accepted) {
                             qCWarning(lcPrinting) << "lp refused the job:" << exitCode << error;
                         }
                         process->deleteLater();
                         if (finished) {
                             finished(accepted, error);
                         }
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return; // a crash also ends in finished()
        }
        qCWarning(lcPrinting) << "lp could not start:" << process->errorString();
        const QString message = process->errorString();
        process->deleteLater();
        if (finished) {
            finished(false, message);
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
