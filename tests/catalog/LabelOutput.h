#pragma once

#include "support/PrivateCups.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>

namespace cattest {

// The label PDF that cups-pdf wrote with exactly `pages` pages, waited for
// and taken out of the shared output folder. Other jobs of the same title
// (tests running beside this one) are left alone.
inline QString takePrintedLabels(int pages, int timeoutMs = 60000)
{
    const QDir out(PrivateCups::pdfOutputFolder());
    QString found;
    waitUntil(
        [&] {
            for (const QString& name : out.entryList({QStringLiteral("Etiquetas*OrbelPos*.pdf")}, QDir::Files)) {
                QPdfDocument probe;
                if (probe.load(out.filePath(name)) == QPdfDocument::Error::None && probe.pageCount() == pages) {
                    found = out.filePath(name);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (found.isEmpty())
        return {};
    // Moved aside so that no other test takes the same file.
    const QString taken = found + QStringLiteral(".taken");
    return QFile::rename(found, taken) ? taken : QString();
}

} // namespace cattest
