/*
 * Checks the drawer settings, writes the kick bytes to a temporary file and hands that file to the
 * spooler as a raw job. pulseIfCashSale() adds the cash conditions and then goes through pulse();
 * both return silently when a condition fails. The spooler's callback deletes the file and passes
 * the result to the handler, if one is set.
 */
#include "CashDrawer.h"

#include "PrintSettings.h"
#include "PrintSpooler.h"
#include "PrintingLogging.h"
#include "PrivatePrintFolder.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>

namespace CashDrawer {
namespace {

std::function<void(const QString&, bool)>& sentHandler()
{
    static std::function<void(const QString&, bool)> handler;
    return handler;
}

void sendRaw(const QByteArray& bytes, const QString& printer)
{
    const QString folder = privatePrintFolder();
    if (folder.isEmpty()) {
        return;
    }
    QTemporaryFile file(folder + QStringLiteral("/drawer-XXXXXX.bin"));
    // The job refers to the file by its path, so it must outlive this function; the callback
    // deletes it instead of the destructor.
    file.setAutoRemove(false);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcPrinting) << "cannot write the drawer kick file";
        file.remove();
        return;
    }
    const QString path = file.fileName();
    file.close();
    PrintSpooler::submit({QStringLiteral("-d"), printer, QStringLiteral("-o"), QStringLiteral("raw"), path},
                         [path, printer](bool accepted, const QString&) {
                             QFile::remove(path);
                             if (sentHandler()) {
                                 sentHandler()(printer, accepted);
                             }
                         });
}

} // namespace

QByteArray kickBytes(int drawerPin)
{
    const char pin = drawerPin == 1 ? 1 : 0;
    const char bytes[] = {char(27), char(112), pin, char(25), char(250)};
    // The size is passed because the pin byte can be 0, which would end the data early if it were
    // read as a C string.
    return QByteArray(bytes, sizeof bytes);
}

QString targetPrinter()
{
    const PrintSettings& settings = PrintSettings::shared();
    return settings.drawerPrinter().isEmpty() ? settings.invoicePrinter() : settings.drawerPrinter();
}

void pulse()
{
    const PrintSettings& settings = PrintSettings::shared();
    if (!settings.drawerEnabled()) {
        return;
    }
    const QString printer = targetPrinter();
    if (printer.isEmpty()) {
        return;
    }
    sendRaw(kickBytes(settings.drawerPin()), printer);
}

void pulseIfCashSale(double cashAmount)
{
    const PrintSettings& settings = PrintSettings::shared();
    if (settings.drawerEnabled() && settings.drawerOpenOnCash() && cashAmount > 0.009) {
        pulse();
    }
}

void setSentHandler(std::function<void(const QString& printer, bool accepted)> handler)
{
    sentHandler() = std::move(handler);
}

} // namespace CashDrawer
