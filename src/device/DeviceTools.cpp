/*
 * Looks up external command-line programs in the configured folders and runs them to the end under
 * a time limit, collecting what they print. A caller passes the path from find to run, which
 * blocks the calling thread until the program ends or is killed. Runs killed for time add to one
 * atomic counter for the whole process.
 */
#include "device/DeviceTools_p.h"

#include "device/DeviceAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace orbel::device::tools {

namespace {
std::atomic<int> g_timeouts{0};
} // namespace

int timeoutCount()
{
    return g_timeouts.load();
}

std::optional<QString> find(const QString& tool)
{
    for (const QString& folder : DeviceAccess::settings().toolFolders) {
        const QFileInfo info(QDir(folder).filePath(tool));
        if (info.isFile() && info.isExecutable()) {
            return info.absoluteFilePath();
        }
    }
    return std::nullopt;
}

std::optional<Result> run(const QString& path, const QStringList& arguments)
{
    const int limit = DeviceAccess::settings().toolTimeoutMs;
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that a hung tool goes with everything it started.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(limit)) {
        return std::nullopt;
    }
    // The limit counts from here, so the wait for the start has a separate allowance of the same
    // length.
    QElapsedTimer clock;
    clock.start();
    Result result;
    auto drain = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        // Reading goes on once the cap is reached and the extra bytes are thrown away, so
        // QProcess's own buffer does not grow with the output.
        const qsizetype room = kOutputCap - result.output.size();
        if (room > 0) {
            result.output.append(chunk.left(room));
        }
    };
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limit - clock.elapsed();
        if (left <= 0) {
            // A hung tool counts as failed: whatever it printed is dropped.
            g_timeouts.fetch_add(1);
            if (const qint64 pid = process.processId(); pid > 0) {
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
            }
            process.kill();
            process.waitForFinished(-1);
            return std::nullopt;
        }
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 250)));
        drain();
    }
    // A tool that has already ended when the loop is first tested has its output read only here.
    drain();
    return result;
}

} // namespace orbel::device::tools
