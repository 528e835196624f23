#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

struct UserProfile;

// Loads and keeps the signed-in user's photo, reduced to the avatar's size,
// for every avatar on screen: one download per address at a time. The
// bearer token goes only to the paired server's origin. Failures are silent
// and leave what was shown for that address; a load for another user, or for
// one without a photo, drops the photo shown first, so a signed-out user's
// photo never appears for the next. One shared instance, main thread only.
class UserAvatarStore : public QObject
{
    Q_OBJECT
public:
    static UserAvatarStore& shared();

    // The reduced photo (avatarSize square, device pixels at 2x), or null.
    QImage image() const { return m_image; }
    std::optional<QString> loadedURL() const { return m_loadedURL; }
    std::optional<QString> loadingURL() const { return m_loadingURL; }

    QCoro::Task<> load(std::optional<UserProfile> profile, std::optional<QString> token);

    // The address fetched for a stored photo value: the first address the
    // stored value leads to, against the server's base address; none for a
    // missing, blank or "default.png" value.
    static std::optional<QString> photoAddress(const std::optional<QString>& stored, const QUrl& baseURL);
    // Squeezes the whole image into the avatar's square.
    static QImage resized(const QImage& source);
    // Forgets the cached photos of this run (tests).
    static void clearCache();

    static constexpr int avatarSize = 30;
    static constexpr int timeoutMs = 60000;

Q_SIGNALS:
    void imageChanged();

private:
    UserAvatarStore() = default;
    void dropShown();

    QImage m_image;
    std::optional<QString> m_loadedURL;
    std::optional<QString> m_loadingURL;
    // The address the latest load asked for; none when it named no photo.
    std::optional<QString> m_wantedURL;
};
