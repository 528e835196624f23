// orbelpos-install-copy PAYLOAD ROOT
// The installation as root, started by pkexec with an argument vector (never
// through a shell). Writes its error on standard error and exits non-zero.
#include "StagedInstall.h"

#include <QFile>

#include <clocale>
#include <cstdio>

using orbel::installer::StagedInstall;

namespace {

int failWith(const QString& message, int code)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    if (argc != 3) {
        return failWith(QStringLiteral("usage: orbelpos-install-copy PAYLOAD ROOT"), 2);
    }
    const QString payload = QFile::decodeName(argv[1]);
    const QString root = QFile::decodeName(argv[2]);
    if (!payload.startsWith(QLatin1Char('/')) || !root.startsWith(QLatin1Char('/'))) {
        return failWith(QStringLiteral("orbelpos-install-copy: paths must be absolute"), 2);
    }
    if (!StagedInstall::payloadPresent(payload)) {
        return failWith(StagedInstall::missingPayloadMessage(), 1);
    }
    const QString error = StagedInstall(payload, root).run();
    if (!error.isEmpty()) {
        return failWith(error, 1);
    }
    return 0;
}
