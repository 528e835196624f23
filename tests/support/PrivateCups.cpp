#include "support/PrivateCups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <functional>

namespace {

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// A backend that copies the job's bytes unchanged into the file named by
// its address (the raw queue's printer), and the copies and options the
// scheduler gave it into the same name with ".args" added.
const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture to file"'; exit 0; fi
out="${DEVICE_URI#capture:}"
printf 'copies=%s\n%s\n' "$4" "$5" > "$out.args"
if [ $# -ge 6 ]; then cat "$6" > "$out"; else cat > "$out"; fi
)";

} // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(25);
    }
    return true;
}

PrivateCups::PrivateCups()
    // Outside the test home: the scheduler's helpers run as the "lp" user
    // and must reach the spool, which a 0700 home would hide.
    : m_dir(QStringLiteral("/tmp/orbelpos-cups-XXXXXX"))
{
}

PrivateCups::~PrivateCups()
{
    if (m_cupsd) {
        m_cupsd->terminate();
        if (!m_cupsd->waitForFinished(5000)) {
            m_cupsd->kill();
            m_cupsd->waitForFinished(2000);
        }
    }
}

QString PrivateCups::capturePath() const
{
    return m_dir.path() + QStringLiteral("/out/drawer.bin");
}

QString PrivateCups::captureArguments() const
{
    QFile file(capturePath() + QStringLiteral(".args"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString PrivateCups::pdfOutputFolder()
{
    const passwd* pw = ::getpwuid(::getuid());
    return QString::fromLocal8Bit(pw ? pw->pw_dir : "/root") + QStringLiteral("/PDF");
}

bool PrivateCups::run(const QString& program, const QStringList& args, QString* output)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_reason = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    return true;
}

bool PrivateCups::start()
{
    const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
    if (!QFileInfo::exists(cupsd) || !QFileInfo::exists(QStringLiteral("/usr/sbin/lpadmin"))) {
        m_reason = QStringLiteral("CUPS is not installed");
        return false;
    }
    if (::getuid() != 0) {
        m_reason = QStringLiteral("a private CUPS scheduler needs root here (its backends run as root)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return false;
    }
    const QString root = m_dir.path();
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QDir dir(root);
    for (const char* sub : {"etc", "cache", "state", "spool", "tmp", "log", "out", "bin", "bin/backend"}) {
        dir.mkpath(QString::fromLatin1(sub));
    }
    QFile::setPermissions(root + QStringLiteral("/tmp"), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(root + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));

    // The system's helpers, plus the capture backend, under a private
    // ServerBin.
    const QString sys = QStringLiteral("/usr/lib/cups");
    for (const QString& entry : QDir(sys).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QLatin1String("backend")) {
            QFile::link(sys + QLatin1Char('/') + entry, root + QStringLiteral("/bin/") + entry);
        }
    }
    for (const QString& entry : QDir(sys + QStringLiteral("/backend")).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        QFile::link(sys + QStringLiteral("/backend/") + entry, root + QStringLiteral("/bin/backend/") + entry);
    }
    const QString capture = root + QStringLiteral("/bin/backend/capture");
    writeFile(capture, QString::fromLatin1(kCaptureBackend));
    QFile::setPermissions(capture, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString socket = root + QStringLiteral("/cups.sock");
    writeFile(root + QStringLiteral("/etc/cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n")
                  .arg(socket));
    writeFile(root + QStringLiteral("/etc/cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nServerBin %1/bin\nCacheDir %1/cache\nStateDir %1/state\n"
                             "RequestRoot %1/spool\nTempDir %1/tmp\nAccessLog %1/log/access_log\n"
                             "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\nSandboxing Relaxed\n")
                  .arg(root));

    qputenv("CUPS_SERVER", socket.toLocal8Bit());
    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setWorkingDirectory(root);
    m_cupsd->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon ends with the test program, even one that aborts: left
    // running, it would also hold the test runner's output pipe open.
    m_cupsd->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_cupsd->start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/etc/cupsd.conf"),
                           QStringLiteral("-s"), root + QStringLiteral("/etc/cups-files.conf")});
    if (!m_cupsd->waitForStarted(10000)) {
        m_reason = QStringLiteral("cupsd did not start");
        return false;
    }
    const bool ready = waitUntil(
        [this] {
            if (m_cupsd->state() != QProcess::Running) {
                return true;
            }
            QProcess probe;
            probe.start(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-r")});
            return probe.waitForFinished(5000)
                && probe.readAllStandardOutput().contains("scheduler is running");
        },
        20000);
    if (!ready || m_cupsd->state() != QProcess::Running) {
        m_reason = QStringLiteral("cupsd did not answer on its private socket");
        return false;
    }
    return run(QStringLiteral("/usr/sbin/lpadmin"),
               {QStringLiteral("-p"), QStringLiteral("TestPDF"), QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("cups-pdf:/"), QStringLiteral("-m"), QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd")})
        // The other PostScript renderers turn text into outlines, which
        // pdftotext cannot read back.
        && run(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-p"), QStringLiteral("TestPDF"), QStringLiteral("-o"),
                                                     QStringLiteral("pdftops-renderer-default=pdftocairo")})
        && run(QStringLiteral("/usr/sbin/lpadmin"),
               {QStringLiteral("-p"), QStringLiteral("Drawer"), QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("capture:") + capturePath()});
}

PdfTitleLock::PdfTitleLock(const QString& title)
{
    QDir().mkpath(PrivateCups::pdfOutputFolder());
    QString name = title;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    m_lock = std::make_unique<QLockFile>(PrivateCups::pdfOutputFolder() + QStringLiteral("/.") + name
                                         + QStringLiteral(".lock"));
    // Generous: another program may be printing a long queue of the title.
    m_lock->tryLock(300000);
}

PdfTitleLock::~PdfTitleLock() = default;

bool PdfTitleLock::held() const
{
    return m_lock->isLocked();
}
