/*
 * Joins two ways of installing, a StagedInstall in this process and a helper program started by
 * the runner, into one answer: no value for success, else a message.
 */
#include "ApplicationCopier.h"

#include "PkexecRunner.h"

#include <QCoreApplication>

#include <utility>

namespace orbel::installer {

ApplicationCopier::ApplicationCopier(QString payload, QString root, QString copier,
                                     std::shared_ptr<PrivilegeRunner> runner, StagedInstall::Options options)
    : m_payload(std::move(payload))
    , m_root(std::move(root))
    , m_copier(std::move(copier))
    , m_runner(std::move(runner))
    , m_options(std::move(options))
{
}

ApplicationCopier ApplicationCopier::forThisProgram()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return ApplicationCopier(dir + QStringLiteral("/OrbelPos"), QStringLiteral("/"),
                             dir + QStringLiteral("/orbelpos-install-copy"), std::make_shared<PkexecRunner>());
}

std::optional<QString> ApplicationCopier::copyApplication() const
{
    if (!StagedInstall::payloadPresent(m_payload)) {
        return StagedInstall::missingPayloadMessage();
    }
    const QString plainError = StagedInstall(m_payload, m_root, m_options).run();
    if (plainError.isEmpty()) {
        return std::nullopt;
    }
    if (!m_runner) {
        return plainError;
    }
    // The arguments follow the helper's own order, PAYLOAD then ROOT. The options are not passed
    // on.
    const PrivilegeRunner::Result result = m_runner->run({m_copier, m_payload, m_root});
    if (result.outcome == PrivilegeRunner::Result::Outcome::succeeded) {
        return std::nullopt;
    }
    // The helper's text is shown only if it ran, failed and said why. Otherwise, as when the
    // runner reports another outcome, the first copy's error is the more useful one.
    if (result.outcome == PrivilegeRunner::Result::Outcome::failed && !result.message.isEmpty()) {
        return result.message;
    }
    return plainError;
}

QString ApplicationCopier::installedProgram() const
{
    return StagedInstall::programPath(m_root);
}

} // namespace orbel::installer
