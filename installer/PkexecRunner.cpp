#include "PkexecRunner.h"

#include <QProcess>

#include <utility>

namespace orbel::installer {

PkexecRunner::PkexecRunner(QString program) : m_program(std::move(program)) {}

PrivilegeRunner::Result PkexecRunner::run(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        return {Result::Outcome::unavailable, {}};
    }
    // The password prompt may stay open for as long as the user likes.
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return {Result::Outcome::succeeded, {}};
    }
    // pkexec's own refusal ("Request dismissed", "Not authorized", "No
    // authentication agent found.") or the copier's error.
    return {Result::Outcome::failed, QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

} // namespace orbel::installer
