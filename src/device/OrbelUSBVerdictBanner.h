#pragma once

#include "device/OrbelUSBVerdict.h"

#include <QWidget>

// The card that shows a verdict: a ring filled with the score and carrying
// score and grade, beside "Orbel Lab USB", the headline, the battery class and
// the fingerprint. Painted; follows the palette's light or dark scheme.
class OrbelUSBVerdictBanner : public QWidget {
    Q_OBJECT

public:
    explicit OrbelUSBVerdictBanner(OrbelUSBVerdict verdict = OrbelUSBVerdict::build(std::nullopt), bool compact = false,
                                   QWidget* parent = nullptr);

    const OrbelUSBVerdict& verdict() const { return m_verdict; }
    void setVerdict(const OrbelUSBVerdict& verdict);
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);

    // The ring, the grade letter and the border colour of a grade.
    static QColor gradeColor(const QString& grade);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int ringSize() const;
    int padding() const;

    OrbelUSBVerdict m_verdict;
    bool m_compact = false;
};
