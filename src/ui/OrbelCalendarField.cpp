#include "OrbelCalendarField.h"

#include "PopupPlacement.h"

#include "Icons.h"
#include "OrbelCalendarCard.h"
#include "OrbelSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The field itself: icon tile, date (and time), chevron, on a rounded box.
class FieldButton : public QAbstractButton {
public:
    explicit FieldButton(OrbelCalendarField* field)
        : QAbstractButton(field)
        , m_field(field)
    {
        setObjectName(QStringLiteral("calendarButton"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        const int text = QFontMetrics(f).horizontalAdvance(m_field->dateText());
        return {10 + 36 + 12 + text + 6 + 12 + 11 + 10, 56};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        const Qt::LayoutDirection dir = layoutDirection();
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(box, palette().color(QPalette::Base));
        p.setPen(QPen(m_field->isOpen() || hasFocus() ? OrbelSurface::accent() : OrbelSurface::fieldOutline(dark), 1.0));
        p.drawPath(box);

        const QRect tile(10, (height() - 36) / 2, 36, 36);
        QPainterPath tilePath;
        tilePath.addRoundedRect(QStyle::visualRect(dir, rect(), tile), 10, 10);
        p.fillPath(tilePath, OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.28 : 0.14));
        const QRect glyph(tile.center().x() - 8, tile.center().y() - 8, 16, 16);
        p.drawPixmap(QStyle::visualRect(dir, rect(), glyph),
                     Icons::tinted(QStringLiteral("calendar"), 16, OrbelSurface::accent(), devicePixelRatioF()));

        const QRect chevron(width() - 10 - 11, height() / 2 - 6, 11, 11);
        p.drawPixmap(QStyle::visualRect(dir, rect(), chevron),
                     Icons::tinted(QStringLiteral("chevron.down"), 11, OrbelSurface::secondaryText(dark), devicePixelRatioF()));

        const int left = tile.right() + 1 + 12;
        const QRect textArea(left, 0, chevron.left() - 6 - left, height());
        QFont dateFont = font();
        dateFont.setPixelSize(14);
        dateFont.setWeight(QFont::DemiBold);
        QFont timeFont = font();
        timeFont.setPixelSize(11);
        const QFontMetrics dm(dateFont);
        const QFontMetrics tm(timeFont);
        const bool time = m_field->showsTime();
        const int total = dm.height() + (time ? 1 + tm.height() : 0);
        const int top = (height() - total) / 2;
        const int align = int(Qt::AlignVCenter | Qt::AlignLeading);
        p.setFont(dateFont);
        p.setPen(OrbelSurface::ink(dark));
        const QRect dateRect(textArea.left(), top, textArea.width(), dm.height());
        p.drawText(QStyle::visualRect(dir, rect(), dateRect), align,
                   dm.elidedText(m_field->dateText(), Qt::ElideRight, textArea.width()));
        if (time) {
            p.setFont(timeFont);
            p.setPen(OrbelSurface::secondaryText(dark));
            const QRect timeRect(textArea.left(), top + dm.height() + 1, textArea.width(), tm.height());
            p.drawText(QStyle::visualRect(dir, rect(), timeRect), align, m_field->timeText());
        }
    }

private:
    OrbelCalendarField* m_field;
};

} // namespace

OrbelCalendarField::OrbelCalendarField(const QString& title, const QDateTime& date, bool showsTime, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_date(date)
    , m_showsTime(showsTime)
    , m_cursor(QDate::currentDate())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setObjectName(QStringLiteral("calendarTitle"));
    QFont caption = m_titleLabel->font();
    caption.setPixelSize(11);
    caption.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(caption);
    m_titleLabel->setForegroundRole(QPalette::PlaceholderText);
    // An empty title shows no caption line and leaves no gap for it.
    m_titleLabel->setVisible(!title.isEmpty());
    column->addWidget(m_titleLabel);
    auto* button = new FieldButton(this);
    m_button = button;
    column->addWidget(button);
    ensureCard();
    connect(button, &QAbstractButton::clicked, this, &OrbelCalendarField::openCard);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

OrbelCalendarField::~OrbelCalendarField() = default;

bool OrbelCalendarField::isOpen() const
{
    return m_card && m_card->isVisible();
}

OrbelCalendarCard* OrbelCalendarField::card() const
{
    return m_card.data();
}

OrbelCalendarCard* OrbelCalendarField::ensureCard()
{
    if (!m_card)
        m_card = new OrbelCalendarCard(this);
    return m_card;
}

void OrbelCalendarField::setDate(const QDateTime& date)
{
    m_date = date;
    refresh();
}

QString OrbelCalendarField::dateText() const
{
    return prettyDate(m_date.date());
}

QString OrbelCalendarField::timeText() const
{
    return shortTime(m_date);
}

void OrbelCalendarField::refresh()
{
    m_button->update();
    m_button->updateGeometry();
    if (isOpen())
        m_card->refresh();
}

void OrbelCalendarField::writeDate(const QDateTime& date)
{
    m_date = date;
    refresh();
    Q_EMIT dateChanged(m_date);
}

void OrbelCalendarField::openCard()
{
    // The grid opens on the month of the date, whatever was browsed before.
    m_cursor = m_date.date();
    if (isOpen()) {
        m_card->hide();
        return;
    }
    OrbelCalendarCard* card = ensureCard();
    card->refresh();
    card->adjustSize();
    PopupPlacement::placeUnder(card, m_button, PopupPlacement::Align::centre, 4);
    card->show();
    m_button->update();
}

void OrbelCalendarField::chooseDay(QDate day)
{
    if (!day.isValid())
        return;
    writeDate(atTimeOf(day, m_date));
}

void OrbelCalendarField::chooseOffset(int offsetDays)
{
    const QDate base = QDate::currentDate().addDays(offsetDays);
    writeDate(atTimeOf(base, m_date));
    m_cursor = m_date.date();
    refresh();
}

void OrbelCalendarField::shiftMonth(int months)
{
    const QDate next = m_cursor.addMonths(months);
    if (next.isValid())
        m_cursor = next;
    refresh();
}

void OrbelCalendarField::stepHour(int delta)
{
    const int h = m_date.time().hour();
    int next = h + delta;
    if (delta < 0 && h == 0)
        next = 23;
    else if (delta > 0 && h == 23)
        next = 0;
    writeDate(atTime(m_date.date(), next, m_date.time().minute()));
}

void OrbelCalendarField::stepMinute(int delta)
{
    const int m = m_date.time().minute();
    int next = m + delta;
    if (delta < 0 && m == 0)
        next = 59;
    else if (delta > 0 && m == 59)
        next = 0;
    writeDate(atTime(m_date.date(), m_date.time().hour(), next));
}
