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
    return it.value();
}

bool ImageCache::store(const QImage& image, const QString& key)
{
    if (!acceptable(image))
        return false;
    QMutexLocker lock(&m_lock);
    m_map.insert(key, image);
    return true;
}
