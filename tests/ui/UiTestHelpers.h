#pragma once

#include <QString>
#include <QTest>

namespace orbel::test {

// Types `text` into `widget` key by key as a user would, accented letters
// included (QTest::keyClicks only knows ASCII keys).
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace orbel::test
