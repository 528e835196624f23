#pragma once

#include <QWidget>

// The bars of a Code 39 payload across the widget, for the label preview.
// A module is never narrower than 0.6 px; bars that then overflow are cut
// at the widget's edge.
class Code39BarView : public QWidget {
    Q_OBJECT
public:
    explicit Code39BarView(const QString& payload = {}, QWidget* parent = nullptr);

    QString payload() const { return m_payload; }
    void setPayload(const QString& payload);
    // The width each module is drawn at for a given widget width.
    static qreal moduleWidth(qreal viewWidth, qsizetype moduleCount);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_payload;
};
