#pragma once

#include "StagedInstall.h"

#include <QString>

#include <memory>
#include <optional>

namespace orbel::installer {

class PrivilegeRunner;

// The whole installation: the payload check, the plain copy as the user
// and, when that fails (undone first), the same copy as root through the
// privilege runner. Touches no widget; runs on any thread.
class ApplicationCopier
{
public:
    ApplicationCopier(QString payload, QString root, QString copier, std::shared_ptr<PrivilegeRunner> runner,
                      StagedInstall::Options options = {});

    // The program's: the "OrbelPos" folder and the copier beside the
    // installer's executable, the system's root, pkexec.
    static ApplicationCopier forThisProgram();

    // Nothing when installed, else the message to show.
    std::optional<QString> copyApplication() const;

    QString payload() const { return m_payload; }
    QString root() const { return m_root; }
    QString installedProgram() const;

private:
    QString m_payload;
    QString m_root;
    QString m_copier;
    std::shared_ptr<PrivilegeRunner> m_runner;
    StagedInstall::Options m_options;
};

} // namespace orbel::installer
