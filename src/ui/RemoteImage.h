#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

// A square thumbnail of a server picture: the tinted placeholder with
// "cube.box" until (and unless) the picture loads. Loads when shown and
// whenever the reference changes; a reference that no longer loads shows
// the placeholder again. No failure reaches the caller.
class RemoteImage : public QWidget {
    Q_OBJECT
public:
    explicit RemoteImage(int size = 44, QWidget* parent = nullptr);

    void setUrlString(const std::optional<QString>& reference);
    std::optional<QString> urlString() const { return m_reference; }
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // A load ended (with or without a picture).
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startLoad();

    int m_size;
    std::optional<QString> m_reference;
    QImage m_image;
    quint64 m_generation = 0; // a newer load makes older results stale
    bool m_loadedOnce = false;
};
