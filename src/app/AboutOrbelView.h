#pragma once

#include <QWidget>

class QLabel;

// The About window's content: icon, name, tagline, version, description,
// the service chips, the web-site button and the notice line, on a dark
// gradient with two glows. Fixed at 440 by 560.
class AboutOrbelView : public QWidget
{
    Q_OBJECT
public:
    explicit AboutOrbelView(QWidget* parent = nullptr);
    ~AboutOrbelView() override;

    // "Versión <version> (<build>)", with 1.0 and 1 when the program does
    // not say.
    static QString versionLine();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    QLabel* m_tagline = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_footer = nullptr;
};
