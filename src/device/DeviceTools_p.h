#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Running the optional command-line tools: found by absolute path in the
// configured folders, started without a shell, output drained while they run
// and capped, killed when they run too long.
namespace orbel::device::tools {

// The first executable file named `tool` in the tool folders.
std::optional<QString> find(const QString& tool);

struct Result {
    QByteArray output; // standard output, at most kOutputCap bytes
};
// Most a tool may print before the rest is discarded.
inline constexpr qsizetype kOutputCap = 8 * 1024 * 1024;

// Nothing when the tool cannot start or is killed for running too long.
std::optional<Result> run(const QString& path, const QStringList& arguments);
// How many runs were ended for running too long, since the program started:
// a screen compares it before and after its work to say that a tool hung.
int timeoutCount();

} // namespace orbel::device::tools
