#pragma once

#include <QWidget>

class AuthSession;
class QHBoxLayout;
class QJsonObject;
class RepairMediaController;
struct RepairJob;

// "Fotos del equipo": one tile per photo of the job sheet (picture, label,
// delete button when the photo has an id), scrolled sideways. A click on a
// picture asks the page for its lightbox.
class RepairMediaCard : public QWidget
{
    Q_OBJECT

public:
    explicit RepairMediaCard(AuthSession& session, QWidget* parent = nullptr);

    RepairMediaController* controller() const { return m_controller; }
    void setJob(const RepairJob& job);
    // The page shows the card only when "media" holds a photo.
    bool shouldShow() const;

Q_SIGNALS:
    void previewRequested(int index);
    void jobChanged(const QJsonObject& record);
    void errorOccurred(const QString& message);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* tile(const QJsonObject& item, int index);

    RepairMediaController* m_controller;
    QHBoxLayout* m_strip = nullptr;
};
