#pragma once

#include <QString>
#include <QStringList>

namespace orbel::installer {

enum class InstallerLanguage { arabic, spanish, english };

// From the first preferred language, lower-cased: "ar..." Arabic, "es..."
// Spanish, anything else (or none) English.
InstallerLanguage installerLanguage(const QStringList& preferredLanguages);

enum class InstallerText {
    windowTitle,
    header,
    welcomeTitle,
    welcomeBody,
    allUsersRow,
    destinationRow,
    updatesRow,
    continueButton,
    cancelButton,
    readyTitle,
    copyBody,
    spaceRow,
    installButton,
    backButton,
    installingStatus,
    failedPrefix,
    readyToOpenTitle,
    completedBody,
    installedRow,
    openButton,
    closeButton,
};

QString installerText(InstallerText text, InstallerLanguage language);

} // namespace orbel::installer
