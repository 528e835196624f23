#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <optional>

// The process-wide memory cache of server pictures, keyed by the candidate
// address that gave them. Thread-safe: every access to the dictionary holds
// the lock (never across a fetch). No size limit, no expiry, nothing on disk.
class ImageCache {
public:
    static ImageCache& shared();

    std::optional<QImage> image(const QString& key) const;
    // Stores an image, replacing an earlier one. A null image, or one of one
    // pixel wide or less (a tracking pixel or placeholder), is refused: false.
    bool store(const QImage& image, const QString& key);
    // Usable as a picture: not null and wider than one pixel.
    static bool acceptable(const QImage& image);

private:
    ImageCache() = default;
    mutable QMutex m_lock;
    QHash<QString, QImage> m_map;
};
