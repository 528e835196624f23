#pragma once

#include "PrivilegeRunner.h"

namespace orbel::installer {

// Starts pkexec with the copier's argument vector: no shell, no script text,
// so no character of a path can change what runs.
class PkexecRunner : public PrivilegeRunner
{
public:
    explicit PkexecRunner(QString program = QStringLiteral("/usr/bin/pkexec"));

    Result run(const QStringList& arguments) override;

private:
    QString m_program;
};

} // namespace orbel::installer
