#include "PlainText.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QToolTip>

namespace PlainText {

namespace {

// Qt's own tooltip label: it keeps AutoText, for the escaped tooltips below.
bool isToolTipLabel(const QObject* object)
{
    return object->objectName() == QLatin1String("qtooltip_label");
}

// Labels still on AutoText become plain text before they are first shown;
// labels that chose rich text keep it. Tooltips that look like markup are
// shown escaped.
class PlainLabels : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto* label = qobject_cast<QLabel*>(watched);
                label && label->textFormat() == Qt::AutoText && !isToolTipLabel(label))
                label->setTextFormat(Qt::PlainText);
        } else if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            return showPlainToolTip(static_cast<QWidget*>(watched), static_cast<QHelpEvent*>(event));
        }
        return false;
    }

private:
    static bool showPlainToolTip(QWidget* widget, QHelpEvent* help)
    {
        QString tip = widget->toolTip();
        // An item view asks its model for the row's tip.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()); view && view->viewport() == widget)
            tip = view->indexAt(help->pos()).data(Qt::ToolTipRole).toString();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            return false; // Qt shows it as it is
        QToolTip::showText(help->globalPos(), forToolTip(tip), widget, {}, widget->toolTipDuration());
        return true;
    }
};

} // namespace

QLabel* apply(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString escaped(const QString& value)
{
    return value.toHtmlEscaped();
}

QString forToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace PlainText

namespace {

// Every program with the UI kit, the tests included, gets the default as
// soon as its application object exists.
void installPlainLabels()
{
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new PlainText::PlainLabels(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installPlainLabels)
