#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <list>
#include <optional>

// The process-wide memory cache of server pictures, keyed by the candidate
// address that gave them. Thread-safe: every access holds the lock (never
// across a fetch). Bounded by the decoded size of its pictures: when a new
// one would pass the limit, the least recently used ones are dropped first.
// No expiry, nothing on disk.
class ImageCache {
public:
    // Room for a few dozen catalogue photos at screen size.
    static constexpr qint64 kDefaultCapacityBytes = 256ll * 1024 * 1024;

    static ImageCache& shared();

    // A hit counts as a use: it moves the picture to the back of the queue.
    std::optional<QImage> image(const QString& key) const;
    // Stores an image, replacing an earlier one. A null image, or one of one
    // pixel wide or less (a tracking pixel or placeholder), is refused: false.
    // A picture larger than the whole capacity is accepted (true) but not kept.
    bool store(const QImage& image, const QString& key);
    // Usable as a picture: not null and wider than one pixel.
    static bool acceptable(const QImage& image);

    // The limit on the decoded bytes held; lowering it drops pictures at once.
    void setCapacityBytes(qint64 bytes);
    qint64 capacityBytes() const;
    // Decoded bytes held now.
    qint64 totalBytes() const;
    void clear();

private:
    ImageCache() = default;
    void trimLocked(qint64 room);

    struct Entry {
        QImage image;
        std::list<QString>::iterator use;
    };
    mutable QMutex m_lock;
    QHash<QString, Entry> m_map;
    // Least recently used at the front.
    mutable std::list<QString> m_uses;
    qint64 m_capacity = kDefaultCapacityBytes;
    qint64 m_total = 0;
};
