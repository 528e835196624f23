#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class QTimer;

// Finds out whether a newer build of OrbelPos has been published: reads the
// update manifest from the update host, compares it with the running
// version and build, and publishes the release in `available` unless the
// user set that very release aside. Nothing is ever downloaded or run: the
// download address is only opened in the user's browser.
//
// The update host is the setting "orbelpos_update_host" (https; http only
// for a loopback host); without it no check is made. Every notice can be
// dismissed: a release marked mandatory is not stored as set aside, but is
// withdrawn for the rest of the run. One shared instance, main thread only.
// Every failure is silent.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    struct Release
    {
        QString version;
        int build = 0;
        QString notes;
        std::optional<QUrl> url;
        bool mandatory = false;

        bool operator==(const Release&) const = default;
    };

    static UpdateChecker& shared();
    ~UpdateChecker() override;

    const std::optional<Release>& available() const { return m_available; }

    // Starts the first check at once and one every 4 hours; only the first
    // call in a run does anything.
    void start();
    // One check; without `force` a check within 600 s of the last is dropped.
    QCoro::Task<> check(bool force);
    // Stores the shown release as set aside and withdraws the notice; a
    // mandatory release is only withdrawn until the program starts again.
    void remindLater();
    // Opens the release's download address (http or https only), else the
    // update host's root address. `available` stays as it is.
    void openDownload();

    // The manifest addresses, tried in order; empty when the configured host
    // is not an acceptable address.
    QList<QUrl> feedURLs() const;
    QUrl hostRoot() const;
    static QString currentVersion();
    static int currentBuild();

    static std::optional<Release> parseManifest(const QJsonObject& manifest);
    static QString parseNotes(const QJsonObject& manifest);
    static QString bullet(const QString& line);
    static int compareVersion(const QString& a, const QString& b);

    static constexpr const char* hostKey = "orbelpos_update_host";
    // No built-in host: the check stays off until the setting names one.
    static constexpr const char* defaultHost = "";
    static constexpr const char* skipVersionKey = "orbelpos_skip_update_version";
    static constexpr const char* skipBuildKey = "orbelpos_skip_update_build";
    static constexpr int loopIntervalMs = 4 * 60 * 60 * 1000;
    static constexpr int minimumGapSeconds = 600;
    static constexpr int fetchTimeoutMs = 8000;

Q_SIGNALS:
    void availableChanged();

private:
    UpdateChecker();
    QCoro::Task<std::optional<Release>> fetchRelease();
    void setAvailable(const std::optional<Release>& release);

    std::optional<Release> m_available;
    // A mandatory release the user dismissed in this run.
    std::optional<Release> m_dismissedMandatory;
    std::optional<QDateTime> m_lastCheck;
    bool m_loopStarted = false;
    QTimer* m_loop = nullptr;
};
