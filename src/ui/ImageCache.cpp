/*
 * Keeps decoded pictures in memory under a byte limit and drops those unused for longest. Each
 * entry in m_map holds an iterator to its key in m_uses, so both containers and m_total must
 * change together under m_lock. store() makes room through trimLocked() before adding, while a hit
 * in image() only reorders m_uses.
 */
#include "ImageCache.h"

#include <QMutexLocker>

ImageCache& ImageCache::shared()
{
    static ImageCache* instance = new ImageCache();
    return *instance;
}

bool ImageCache::acceptable(const QImage& image)
{
    return !image.isNull() && image.width() > 1;
}

std::optional<QImage> ImageCache::image(const QString& key) const
{
    QMutexLocker lock(&m_lock);
    auto it = m_map.constFind(key);
    if (it == m_map.constEnd())
        return std::nullopt;
    // Splicing relinks the node without copying it, so the iterator saved in the entry stays
    // valid.
    m_uses.splice(m_uses.end(), m_uses, it->use);
    return it->image;
}

bool ImageCache::store(const QImage& image, const QString& key)
{
    if (!acceptable(image))
        return false;
    const qint64 bytes = image.sizeInBytes();
    QMutexLocker lock(&m_lock);
    if (auto it = m_map.find(key); it != m_map.end()) {
        m_total -= it->image.sizeInBytes();
        m_uses.erase(it->use);
        m_map.erase(it);
    }
    // Checked after the old entry is gone, so an oversized replacement leaves nothing under its
    // key.
    if (bytes > m_capacity)
        return true;
    trimLocked(bytes);
    m_uses.push_back(key);
    m_map.insert(key, Entry{image, std::prev(m_uses.end())});
    m_total += bytes;
    return true;
}

void ImageCache::setCapacityBytes(qint64 bytes)
{
    QMutexLocker lock(&m_lock);
    m_capacity = std::max<qint64>(bytes, 0);
    trimLocked(0);
}

qint64 ImageCache::capacityBytes() const
{
    QMutexLocker lock(&m_lock);
    return m_capacity;
}

qint64 ImageCache::totalBytes() const
{
    QMutexLocker lock(&m_lock);
    return m_total;
}

void ImageCache::clear()
{
    QMutexLocker lock(&m_lock);
    m_map.clear();
    m_uses.clear();
    m_total = 0;
}

// The caller must hold m_lock. With a capacity of 100, a total of 90 and a room of 30, keys go
// from the front until the total is 70 or less.
void ImageCache::trimLocked(qint64 room)
{
    while (!m_uses.empty() && m_total + room > m_capacity) {
        const auto it = m_map.find(m_uses.front());
        if (it != m_map.end()) {
            m_total -= it->image.sizeInBytes();
            m_map.erase(it);
        }
        m_uses.pop_front();
    }
}
