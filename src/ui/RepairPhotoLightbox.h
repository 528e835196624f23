#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class RepairLargeImage;

// A full-window gallery laid over its parent: one attachment at a time with
// title, counter, previous/next (wrapping) and close. Shown while the index
// is set and within the sources; a click on the backdrop or Escape closes it,
// the arrow keys page (mirrored right to left).
class RepairPhotoLightbox : public QWidget {
    Q_OBJECT
public:
    explicit RepairPhotoLightbox(QWidget* parent);

    void setSources(const QStringList& sources, const QStringList& titles);
    void setIndex(std::optional<int> index);
    std::optional<int> index() const { return m_index; }
    // The title shown for a position: the given title, else "Foto".
    QString title(int position) const;
    QString counterText() const;
    RepairLargeImage* largeImage() const { return m_large; }

public Q_SLOTS:
    void previous();
    void next();
    void close();

Q_SIGNALS:
    void indexChanged(std::optional<int> index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QStringList m_sources;
    QStringList m_titles;
    std::optional<int> m_index;
    QLabel* m_title = nullptr;
    QLabel* m_counter = nullptr;
    QWidget* m_navRow = nullptr;
    RepairLargeImage* m_large = nullptr;
};
