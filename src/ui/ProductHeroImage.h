#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

// The large product picture: a soft gradient with "shippingbox.fill" until
// the picture of the first candidate loads (no token, no other candidate).
// Failures keep what was shown. The caller sizes it.
class ProductHeroImage : public QWidget {
    Q_OBJECT
public:
    explicit ProductHeroImage(QWidget* parent = nullptr);
    void setUrlString(const std::optional<QString>& reference);
    bool hasImage() const { return !m_image.isNull(); }

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_reference;
    QImage m_image;
    quint64 m_generation = 0;
};
