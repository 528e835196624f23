#pragma once

#include "store/LocalPhotoUpload.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class MobilePhotoBridge;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QFrame;
class RepairPhotoLightbox;

// The card an editor places in its form so that a phone can send photos (and
// PDF documents where allowed) to this computer: the bridge's address as a QR
// code, its state, the files received so far with a large preview and delete,
// and "Seleccionar en este equipo". It owns no data: everything comes from
// the bridge and every action is a call on it. Showing it starts the bridge
// for its session; hiding it stops nothing (the editor decides).
class MobilePhotoUploadPanel : public QWidget
{
    Q_OBJECT
public:
    MobilePhotoUploadPanel(MobilePhotoBridge& bridge, const QString& sessionID, const QString& entityType,
                           bool allowsDocuments, QWidget* parent = nullptr);
    ~MobilePhotoUploadPanel() override;

    // The QR code of a text's UTF-8 bytes: level M, every module 9 by 9
    // pixels, a one-module white margin. Null for an empty text or when the
    // encoder fails.
    static QImage qr(const QString& text);
    // A tile's picture: the image upright, or a PDF's first page, fitted
    // inside twice `size` (never more pixels, whatever the page or picture
    // claims); null when the file cannot be drawn. Slow for large files: the
    // panel calls it off the main thread.
    static QImage thumbnail(const QString& path, const QSize& size);

    std::optional<int> previewIndex() const { return m_previewIndex; }
    void setPreviewIndex(std::optional<int> index);
    QString sessionID() const { return m_sessionID; }
    // The large preview, laid over the window once a tile was opened; null before.
    RepairPhotoLightbox* lightbox() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshAddress();
    void refreshStatus();
    void refreshPhotos();
    void applyLook();
    QWidget* makeTile(const LocalPhotoUpload& photo, const QImage& picture, int position);
    // Draws the thumbnails not yet drawn, on a worker thread, then the tiles again.
    void drawMissingThumbnails();

    QPointer<MobilePhotoBridge> m_bridge; // the shared bridge outlives panels; tests own theirs
    QString m_sessionID;
    QString m_entityType;
    bool m_allowsDocuments = false;
    std::optional<int> m_previewIndex;
    QString m_qrText;

    QLabel* m_title = nullptr;
    QLabel* m_titleIcon = nullptr;
    QLabel* m_networkState = nullptr;
    QLabel* m_qr = nullptr;
    QWidget* m_qrWaiting = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_activityIcon = nullptr;
    QLabel* m_activity = nullptr;
    QLabel* m_address = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_received = nullptr;
    QLabel* m_count = nullptr;
    QScrollArea* m_strip = nullptr;
    QHBoxLayout* m_tiles = nullptr;
    QList<QLabel*> m_secondary;
    QList<QFrame*> m_dividers;
    QPointer<RepairPhotoLightbox> m_lightbox;
    // Thumbnails by stored path (null: cannot be drawn); paths being drawn.
    QHash<QString, QImage> m_thumbnails;
    QSet<QString> m_drawing;
};
