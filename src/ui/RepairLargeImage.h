#pragma once

#include <QImage>
#include <QWidget>

class QPushButton;

// One attachment shown large in the gallery: the picture, a card for a PDF
// document with "Abrir", the failure column, or a progress ring while loading.
class RepairLargeImage : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, image, pdf, failed };

    explicit RepairLargeImage(const QString& source = {}, QWidget* parent = nullptr);
    void setSource(const QString& source);
    QString source() const { return m_source; }
    State state() const;
    // "Abrir": the local file, else the first candidate, with the system's
    // default application (without the session's token).
    void openDocument();
    QSize sizeHint() const override { return {1180, 780}; }

Q_SIGNALS:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButton();

    QString m_source;
    QImage m_image;
    bool m_failed = false;
    bool m_isPDF = false;
    quint64 m_generation = 0;
    QPushButton* m_open = nullptr;
};
