#pragma once

#include <QString>
#include <QStringList>

namespace orbel::installer {

// Runs the copier with administrator rights. The program's runner is
// PkexecRunner; tests hand in their own.
class PrivilegeRunner
{
public:
    struct Result
    {
        enum class Outcome {
            succeeded,
            // Ran and failed; `message` holds what it wrote, possibly nothing.
            failed,
            // Could not be started at all.
            unavailable,
        };
        Outcome outcome = Outcome::unavailable;
        QString message;
    };

    virtual ~PrivilegeRunner() = default;

    // `arguments` is the copier's argument vector, program first. Blocks
    // until done; called away from the main thread.
    virtual Result run(const QStringList& arguments) = 0;
};

} // namespace orbel::installer
