/*
 * Shows a date as a painted button, opens a card under it and turns what is chosen there into
 * edits of one stored date. A click on the button leads to openCard; the card reads and edits the
 * value through the CalendarCardSource methods. Choices of day, offset, hour and minute all end in
 * writeDate, which stores, refreshes and then emits dateChanged, while setDate and shiftMonth
 * refresh without a signal. m_date is the value and m_cursor the month being browsed, so browsing
 * never changes the date. The button keeps no copy of the date: it asks the field for its texts
 * whenever it measures or paints.
 */
#include "OrbelCalendarField.h"

#include "PopupPlacement.h"

#include "Icons.h"
#include "OrbelCalendarCard.h"
#include "OrbelLineEdit.h"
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

#include <cmath>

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
        // With StrongFocus the Tab key reaches the field as well as a click, and Space then fires
        // clicked like the mouse does.
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The sums here repeat the offsets used for painting, so a measure changed there must change
    // here and in shownDate or compactDateRoom too.
    QSize sizeHint() const override
    {
        if (m_field->isCompact())
            return {kInset + kGlyph + kSpacing + compactTextWidth() + 8 + 12 + kInset, OrbelLineEdit::fieldHeight()};
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        const int text = QFontMetrics(f).horizontalAdvance(m_field->dateText());
        // The fixed parts come to 97 px, 12 more than the 85 px shownDate takes off, so at this
        // width the full date is not elided. The time line is not measured.
        return {10 + 36 + 12 + text + 6 + 12 + 11 + 10, 56};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_field->isCompact()) {
            paintCompact();
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        const Qt::LayoutDirection dir = layoutDirection();
        QPainterPath box;
        // Half a pixel in on each side, the 1 px outline covers whole pixels and is not clipped at
        // the widget's edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(box, palette().color(QPalette::Base));
        p.setPen(QPen(m_field->isOpen() || hasFocus() ? OrbelSurface::accent() : OrbelSurface::fieldOutline(dark), 1.0));
        p.drawPath(box);

        // All rects are worked out left to right and passed through visualRect, which mirrors them
        // in a right-to-left layout. A new element has to do the same or it stays on the wrong
        // side.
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

        // QRect::right() is the last pixel inside, hence the + 1: 10 + 36 + 12 puts the text at
        // 58.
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
        // The one or two lines are centred as a block. With line heights of 17 and 14, total is 17
        // + 1 + 14 = 32 and top is (56 - 32) / 2 = 12.
        const int total = dm.height() + (time ? 1 + tm.height() : 0);
        const int top = (height() - total) / 2;
        const int align = int(Qt::AlignVCenter | Qt::AlignLeading);
        p.setFont(dateFont);
        p.setPen(OrbelSurface::ink(dark));
        const QRect dateRect(textArea.left(), top, textArea.width(), dm.height());
        p.drawText(QStyle::visualRect(dir, rect(), dateRect), align,
                   shownDate());
        if (time) {
            p.setFont(timeFont);
            p.setPen(OrbelSurface::secondaryText(dark));
            const QRect timeRect(textArea.left(), top + dm.height() + 1, textArea.width(), tm.height());
            p.drawText(QStyle::visualRect(dir, rect(), timeRect), align, m_field->timeText());
        }
    }

private:
    // The select's measures, so the two read as one kind of field.
    static constexpr int kInset = 11;
    static constexpr int kGlyph = 15;
    static constexpr int kSpacing = 9;
    static constexpr int kTimeGap = 8;

    // Measuring and painting both take the compact date's font from here; if they differed, text
    // found to fit could be cut.
    QFont compactDateFont() const
    {
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        return f;
    }
    // Whole pixels, rounded up: eliding to a rounded-down width cut dates
    // that fit by a fraction of a pixel ("Dom 15 Nov 20…").
    static int widthOf(const QFont& font, const QString& text)
    {
        return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
    }
    // Natural width of date, gap and time, before any shortening. The gap counts only when the
    // time is shown.
    int compactTextWidth() const
    {
        const int date = widthOf(compactDateFont(), m_field->dateText());
        const int time = m_field->showsTime() ? kTimeGap + widthOf(font(), m_field->timeText()) : 0;
        return date + time;
    }

    // The room the compact field leaves the date: the time keeps its place
    // after it.
    int compactDateRoom() const
    {
        const int left = kInset + kGlyph + kSpacing;
        // The fixed parts take 66 px, the same as in sizeHint, so at the hinted width the whole
        // date just fits. At 200 px wide with a 30 px time, 134 - 38 leaves the date 96.
        const int room = width() - kInset - 12 - 8 - left;
        const int time = m_field->showsTime() ? kTimeGap + widthOf(font(), m_field->timeText()) : 0;
        // A field narrower than its fixed parts gives 0 rather than a negative width.
        return std::max(0, room - time);
    }

public:
    // The date as drawn: without its weekday when the field is too narrow
    // for the whole, elided only when even that does not fit.
    QString shownDate() const
    {
        const QString whole = m_field->dateText();
        // The full field keeps the weekday and goes straight to eliding. The 85 px taken off match
        // the text area in paintEvent: 58 before the text, 6 + 11 + 10 after it.
        if (!m_field->isCompact())
            return QFontMetrics(fullDateFont()).elidedText(whole, Qt::ElideRight, width() - 10 - 36 - 12 - 6 - 10 - 11);
        const int room = compactDateRoom();
        if (widthOf(compactDateFont(), whole) <= room)
            return whole;
        const QString bare = CalendarRules::prettyDateShort(m_field->date().date());
        if (widthOf(compactDateFont(), bare) <= room)
            return bare;
        return QFontMetrics(compactDateFont()).elidedText(bare, Qt::ElideRight, room);
    }

private:
    // Has to stay the same as the date font set in paintEvent, or the eliding is worked out for
    // another text width.
    QFont fullDateFont() const
    {
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        return f;
    }

    void paintCompact()
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        const Qt::LayoutDirection dir = layoutDirection();
        const bool active = m_field->isOpen() || hasFocus();
        const qreal stroke = active ? 1.5 : 1.0;
        QPainterPath box;
        // The box moves in by half the pen, 0.75 px when active, so the thicker outline grows
        // inwards and is not clipped.
        box.addRoundedRect(QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 9, 9);
        p.fillPath(box, OrbelSurface::fieldFill(dark));
        p.setPen(QPen(active ? OrbelSurface::accent() : OrbelSurface::fieldOutline(dark), stroke));
        p.drawPath(box);

        const qreal dpr = devicePixelRatioF();
        const int cy = height() / 2;
        const QRect glyph(kInset, cy - kGlyph / 2, kGlyph, kGlyph);
        p.drawPixmap(QStyle::visualRect(dir, rect(), glyph),
                     Icons::tinted(QStringLiteral("calendar"), kGlyph, OrbelSurface::accent(), dpr));
        const QRect chevron(width() - kInset - 12, cy - 6, 12, 12);
        p.drawPixmap(QStyle::visualRect(dir, rect(), chevron),
                     Icons::tinted(QStringLiteral("chevron.down"), 12, OrbelSurface::secondaryText(dark), dpr));

        const int left = glyph.right() + 1 + kSpacing;
        const QString time = m_field->showsTime() ? m_field->timeText() : QString();
        const int timeWidth = time.isEmpty() ? 0 : widthOf(font(), time);
        const QString date = shownDate();
        // The time follows the text actually drawn, not the room reserved for it, so a short date
        // leaves no hole. The cap keeps an elided text that measures slightly wider from pushing
        // the time towards the chevron.
        const int dateWidth = std::min(widthOf(compactDateFont(), date), compactDateRoom());
        const int align = int(Qt::AlignVCenter | Qt::AlignLeading);
        p.setFont(compactDateFont());
        p.setPen(OrbelSurface::ink(dark));
        p.drawText(QStyle::visualRect(dir, rect(), QRect(left, 0, dateWidth, height())), align, date);
        if (!time.isEmpty()) {
            p.setFont(font());
            p.setPen(OrbelSurface::secondaryText(dark));
            const QRect timeRect(left + dateWidth + kTimeGap, 0, timeWidth, height());
            p.drawText(QStyle::visualRect(dir, rect(), timeRect), align, time);
        }
    }

private:
    OrbelCalendarField* m_field;
};

} // namespace

// The cursor starts on today, not on the date's month; openCard moves it before the card is shown.
// The members are set before ensureCard because the card is handed this object as its source.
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

void OrbelCalendarField::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    // The size hint changes between the two forms, 56 px high or fieldHeight(), and the fixed
    // vertical policy makes the layout follow it.
    m_button->updateGeometry();
    m_button->update();
}

bool OrbelCalendarField::isOpen() const
{
    return m_card && m_card->isVisible();
}

OrbelCalendarCard* OrbelCalendarField::card() const
{
    return m_card.data();
}

// The QPointer turns null by itself when the card is destroyed, so the next call builds a new one.
OrbelCalendarCard* OrbelCalendarField::ensureCard()
{
    if (!m_card)
        m_card = new OrbelCalendarCard(this);
    return m_card;
}

// Emits nothing, so a dateChanged handler may call it without starting a loop. The browsed month
// stays where it is.
void OrbelCalendarField::setDate(const QDateTime& date)
{
    m_date = date;
    refresh();
}

QString OrbelCalendarField::dateText() const
{
    return prettyDate(m_date.date());
}

QString OrbelCalendarField::shownDateText() const
{
    // The cast holds because the constructor puts a FieldButton in m_button; the header knows it
    // only as a QWidget.
    return static_cast<const FieldButton*>(m_button)->shownDate();
}

QString OrbelCalendarField::timeText() const
{
    return shortTime(m_date);
}

void OrbelCalendarField::refresh()
{
    m_button->update();
    m_button->updateGeometry();
    // A closed card may go stale, since openCard refreshes it before showing.
    if (isOpen())
        m_card->refresh();
}

// The value is stored and shown before the signal, so a handler reading date() gets the new one.
// The signal goes out even if the date is unchanged.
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
    // The same click handler closes a card that is still open.
    if (isOpen()) {
        m_card->hide();
        return;
    }
    OrbelCalendarCard* card = ensureCard();
    // The order matters: the content decides the size, and the size has to be settled before the
    // card is placed and shown.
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

// Counts from today, not from the shown date, so repeating -1 stays on yesterday.
void OrbelCalendarField::chooseOffset(int offsetDays)
{
    const QDate base = QDate::currentDate().addDays(offsetDays);
    writeDate(atTimeOf(base, m_date));
    // Taken from m_date after the signal, so a date set by a handler is followed too. The second
    // refresh is needed because writeDate drew the grid with the old cursor.
    m_cursor = m_date.date();
    refresh();
}

void OrbelCalendarField::shiftMonth(int months)
{
    // addMonths shortens the day where needed, 31 January to the last day of February; only the
    // month counts here. An invalid result keeps the current month.
    const QDate next = m_cursor.addMonths(months);
    if (next.isValid())
        m_cursor = next;
    refresh();
}

// Expects steps of one: 23 goes up to 0 and 0 down to 23, with the day left alone.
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

// Wraps like stepHour and carries nothing into the hour: 10:59 plus one gives 10:00.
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
