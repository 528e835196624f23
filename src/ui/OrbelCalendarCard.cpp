/*
 * Builds and runs a popup card for picking a day and, when its source shows time, an hour and
 * minute. The constructor lays out the fixed parts; refresh() then fills in the texts, colours and
 * day cells, so it has to run before the card has a date to show. The chosen date and the
 * displayed month live in the CalendarCardSource: the click handlers only pass changes to it, and
 * refresh() reads them back. A press outside hides the card and may be handed on to the button
 * beneath.
 */
#include "ui/OrbelCalendarCard.h"

#include "Contrast.h"
#include "Icons.h"
#include "L10n.h"
#include "ui/CalendarRules.h"
#include "OrbelSurface.h"
#include "StyleColour.h"
#include "core/DisplayFormat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Also the basis of the weekday column width worked out in the constructor, so changing it can
// switch the headings between short and one-letter names.
constexpr int kCardWidth = 392;

// One cell of the month grid: a day number, or a disabled blank.
class DayCell : public QAbstractButton {
public:
    // An empty day makes a blank that still takes up its place in the grid, which keeps the real
    // days under their weekday headings. Selection and today are fixed at construction; a change
    // of either needs new cells, which rebuildGrid() makes.
    DayCell(std::optional<QDate> day, bool selected, bool today, QWidget* parent)
        : QAbstractButton(parent)
        , m_day(day)
        , m_selected(selected)
        , m_today(today)
    {
        setEnabled(day.has_value());
        setMinimumSize(10, 40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(day ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (day) {
            // dayButton() finds a cell by this name, so the two patterns must stay the same.
            setObjectName(QStringLiteral("day-%1").arg(day->day()));
            setText(QString::number(day->day()));
            setAccessibleName(CalendarRules::prettyDate(*day));
        }
    }
    QSize sizeHint() const override { return {44, 40}; }
    std::optional<QDate> day() const { return m_day; }
    bool isSelectedDay() const { return m_selected; }
    bool isToday() const { return m_today; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_day)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        QPainterPath shape;
        // The shape is inset by one pixel so that the outline for today, whose 1.4 pen reaches 0.7
        // beyond the path, is not cut off at the cell's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        if (m_selected)
            p.fillPath(shape, OrbelSurface::accent());
        else if (underMouse())
            p.fillPath(shape, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.08));
        // A selected day shows its solid fill alone, even when it is today.
        if (m_today && !m_selected) {
            p.setPen(QPen(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.7), 1.4));
            p.drawPath(shape);
        }
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(m_selected ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(m_selected ? QColor(Qt::white) : OrbelSurface::ink(dark));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    // The hover fill is chosen from underMouse() while painting, so entering and leaving must each
    // ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    std::optional<QDate> m_day;
    bool m_selected;
    bool m_today;
};

QString rgba(const QColor& c)
{
    return styleSheetColour(c);
}

} // namespace

// The card is a child of the source's anchor widget and is deleted with it. Being a Qt::Popup, it
// also receives mouse presses made outside it, which mousePressEvent() depends on.
OrbelCalendarCard::OrbelCalendarCard(CalendarCardSource* source)
    : QFrame(source->anchor(), Qt::Popup)
    , m_field(source)
{
    setObjectName(QStringLiteral("calendarCard"));
    setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Header: the selected date (and time), then the quick chips.
    auto* header = new QHBoxLayout;
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(2);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("cardHeader"));
    QFont big = m_header->font();
    big.setPixelSize(18);
    big.setWeight(QFont::DemiBold);
    m_header->setFont(big);
    // Some languages name the weekday in full: the date then takes two lines.
    m_header->setWordWrap(true);
    headerText->addWidget(m_header);
    m_headerTime = new QLabel(this);
    m_headerTime->setObjectName(QStringLiteral("cardHeaderTime"));
    // The muted labels take their colour from the palette role, so the palette set in refresh()
    // recolours them without a style sheet.
    m_headerTime->setForegroundRole(QPalette::PlaceholderText);
    headerText->addWidget(m_headerTime);
    header->addLayout(headerText);
    header->addStretch();
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    // The last value is the distance in days from today that is handed to chooseOffset().
    const struct {
        const char* name;
        const char* text;
        int offset;
    } chipDefs[] = {{"todayChip", "cal.today", 0}, {"yesterdayChip", "cal.yesterday", -1}, {"tomorrowChip", "cal.tomorrow", 1}};
    for (const auto& c : chipDefs) {
        auto* chip = new QPushButton(L10n::t(QString::fromLatin1(c.text)), this);
        chip->setObjectName(QString::fromLatin1(c.name));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("orbelChip", true);
        // Copied into a local so that the closure keeps the number itself; chipDefs is gone once
        // the constructor returns.
        const int offset = c.offset;
        connect(chip, &QPushButton::clicked, this, [this, offset] { m_field->chooseOffset(offset); });
        chips->addWidget(chip);
        // refresh() styles everything in m_themed and tells chips from tool buttons by the
        // "orbelChip" property.
        m_themed.append(chip);
    }
    header->addLayout(chips);
    column->addLayout(header);

    // Month row.
    auto* monthRow = new QHBoxLayout;
    auto makeArrow = [this](const char* name, const char* symbol, int delta) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(32, 32);
        b->setCursor(Qt::PointingHandCursor);
        // The symbol is kept on the button because its icon is a pixmap in one fixed colour:
        // refresh() reads the name back to draw it again in the current ink.
        b->setProperty("orbelSymbol", QString::fromLatin1(symbol));
        connect(b, &QToolButton::clicked, this, [this, delta] { m_field->shiftMonth(delta); });
        m_themed.append(b);
        return b;
    };
    // Arrows point the way time runs on screen: mirrored in right-to-left.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the first button of the row sits at the right edge, so it needs
    // the right-pointing chevron. Only the glyph is swapped; the step stays -1.
    monthRow->addWidget(makeArrow("prevMonth", rtl ? "chevron.right" : "chevron.left", -1));
    monthRow->addStretch();
    m_month = new QLabel(this);
    m_month->setObjectName(QStringLiteral("monthTitle"));
    QFont monthFont = m_month->font();
    monthFont.setPixelSize(16);
    monthFont.setBold(true);
    m_month->setFont(monthFont);
    monthRow->addWidget(m_month);
    monthRow->addStretch();
    monthRow->addWidget(makeArrow("nextMonth", rtl ? "chevron.left" : "chevron.right", 1));
    column->addLayout(monthRow);

    // Grid: weekday labels then the day cells.
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(4);
    QFont weekdayFont = font();
    weekdayFont.setPixelSize(11);
    weekdayFont.setBold(true);
    // Sunday first, in the language's short names ("Mié", "Wed"); where one
    // of them is wider than its column (Arabic names the day in full), all
    // seven take the one-letter form, so the heading stays one kind.
    const int columnWidth = (kCardWidth - 40 - 6 * m_grid->horizontalSpacing()) / 7;
    QStringList weekdays = CalendarRules::weekdayHeadings(QLocale::ShortFormat);
    const QFontMetrics weekdayMetrics(weekdayFont);
    // The widths come to 392 less 40 of margins and 24 of gaps, which leaves 328, or 46 for each
    // of seven columns. Names are measured in weekdayFont, which must be the font the labels get
    // below.
    for (const QString& name : weekdays) {
        if (weekdayMetrics.horizontalAdvance(name) > columnWidth) {
            weekdays = CalendarRules::weekdayHeadings(QLocale::NarrowFormat);
            break;
        }
    }
    for (int i = 0; i < 7; ++i) {
        auto* l = new QLabel(weekdays.at(i), this);
        l->setObjectName(QStringLiteral("weekday-%1").arg(i));
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumHeight(22);
        l->setFont(weekdayFont);
        l->setForegroundRole(QPalette::PlaceholderText);
        // Row 0 belongs to the headings; rebuildGrid() replaces only the rows under it.
        m_grid->addWidget(l, 0, i);
    }
    column->addLayout(m_grid);

    // Time row, only for date-times.
    m_timeRow = new QWidget(this);
    auto* timeColumn = new QVBoxLayout(m_timeRow);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(m_timeRow);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("timeDivider"));
    timeColumn->addWidget(divider);
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(14);
    auto* hourLabel = new QLabel(L10n::t(QStringLiteral("cal.hour")), m_timeRow);
    QFont sub = hourLabel->font();
    sub.setWeight(QFont::DemiBold);
    hourLabel->setFont(sub);
    timeRow->addWidget(hourLabel);
    timeRow->addStretch();
    // Lays out minus, value and plus in that order. The value label is made in the first pass and
    // handed back through the reference, which is how m_hour and m_minute are set for refresh() to
    // write into.
    auto makeStepper = [this](const char* prefix, QLabel*& value, bool hours) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (int sign : {-1, 1}) {
            auto* b = new QToolButton(m_timeRow);
            // The prefix gives names such as "hourMinus" and "hourPlus". They must not end in
            // "Month", the ending by which refresh() picks out the arrows that get a border.
            b->setObjectName(QString::fromLatin1(prefix) + (sign < 0 ? QStringLiteral("Minus") : QStringLiteral("Plus")));
            b->setFixedSize(28, 28);
            b->setCursor(Qt::PointingHandCursor);
            b->setProperty("orbelSymbol", sign < 0 ? QStringLiteral("minus") : QStringLiteral("plus"));
            // No member-function pointer in the capture: GCC 12 lays out
            // such a closure so that the captured card pointer reads wrong.
            connect(b, &QToolButton::clicked, this, [this, sign, hours] {
                if (hours)
                    m_field->stepHour(sign);
                else
                    m_field->stepMinute(sign);
            });
            m_themed.append(b);
            if (sign < 0) {
                row->addWidget(b);
                value = new QLabel(m_timeRow);
                value->setObjectName(QString::fromLatin1(prefix) + QStringLiteral("Value"));
                value->setFixedWidth(40);
                value->setAlignment(Qt::AlignCenter);
                QFont f = value->font();
                f.setPixelSize(20);
                f.setBold(true);
                value->setFont(f);
                row->addWidget(value);
            } else {
                row->addWidget(b);
            }
        }
        return row;
    };
    timeRow->addLayout(makeStepper("hour", m_hour, true));
    auto* colon = new QLabel(QStringLiteral(":"), m_timeRow);
    QFont colonFont = colon->font();
    colonFont.setPixelSize(18);
    colonFont.setBold(true);
    colon->setFont(colonFont);
    timeRow->addWidget(colon);
    timeRow->addLayout(makeStepper("minute", m_minute, false));
    timeColumn->addLayout(timeRow);
    column->addWidget(m_timeRow);
    // The time row is built even for plain dates, so m_hour and m_minute exist whenever refresh()
    // writes to them. Its visibility is settled here; refresh() updates the digits only.
    m_timeRow->setVisible(m_field->showsTime());
}

// Reads the label itself, so the text is empty until the first refresh().
QString OrbelCalendarCard::monthTitleText() const
{
    return m_month->text();
}

QString OrbelCalendarCard::headerText() const
{
    return m_header->text();
}

QAbstractButton* OrbelCalendarCard::dayButton(int dayOfMonth) const
{
    // Searches m_dayCells and not the card's children: replaced cells remain children under the
    // same names until their deferred deletion. Blanks have no such name, so a day outside the
    // month gives null.
    for (QAbstractButton* b : m_dayCells) {
        if (b->objectName() == QStringLiteral("day-%1").arg(dayOfMonth))
            return b;
    }
    return nullptr;
}

// Brings the whole card in line with the source's date, month and colour scheme. It can be run
// again at will, as it overwrites texts and styles and replaces the day cells.
void OrbelCalendarCard::refresh()
{
    const bool dark = OrbelSurface::isDark(m_field->anchor());
    // Starting from the anchor's palette keeps its other roles, among them the placeholder colour
    // of the muted labels; only the background and main text are replaced.
    QPalette pal = m_field->anchor()->palette();
    pal.setColor(QPalette::Window, OrbelSurface::cardBackground(dark));
    pal.setColor(QPalette::WindowText, OrbelSurface::ink(dark));
    setPalette(pal);

    const QDateTime date = m_field->date();
    m_header->setText(CalendarRules::prettyDate(date.date()));
    m_headerTime->setText(CalendarRules::shortTime(date));
    m_headerTime->setVisible(m_field->showsTime());
    m_month->setText(CalendarRules::monthTitle(m_field->cursor()));
    // Padded to two digits, so five past nine reads "09" and "05".
    m_hour->setText(QString::asprintf("%02d", date.time().hour()));
    m_minute->setText(QString::asprintf("%02d", date.time().minute()));

    const QColor accent = OrbelSurface::accent();
    // The chip's label keeps the accent's hue, lifted or deepened until it
    // reads on the chip (the dark chip would otherwise give 2.6:1).
    const QColor chipHover = Contrast::over(OrbelSurface::withOpacity(accent, dark ? 0.32 : 0.2),
                                            OrbelSurface::cardBackground(dark));
    // The label colour is matched against the hover fill, the stronger of the chip's two fills
    // (0.32 against 0.22 in dark, 0.2 against 0.12 in light). That fill is first blended over the
    // card, because contrast has to be judged on the colour that is really seen.
    const QString chipStyle = QStringLiteral(
        "QPushButton{color:%1;background:%2;border:none;border-radius:13px;padding:6px 10px;font-size:11px;font-weight:600;}"
        "QPushButton:hover{background:%3;}")
        .arg(Contrast::readableOn(accent, chipHover).name(), rgba(OrbelSurface::withOpacity(accent, dark ? 0.22 : 0.12)),
             rgba(OrbelSurface::withOpacity(accent, dark ? 0.32 : 0.2)));
    for (QWidget* w : m_themed) {
        if (w->property("orbelChip").toBool()) {
            w->setStyleSheet(chipStyle);
            continue;
        }
        auto* b = qobject_cast<QToolButton*>(w);
        if (!b)
            continue;
        // Half the fixed width makes the button round: 16 for the 32-pixel month arrows, 14 for
        // the 28-pixel steppers.
        const int radius = b->width() / 2;
        const bool arrow = b->objectName().endsWith(QLatin1String("Month"));
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:%2;border-radius:%3px;}"
                                        "QToolButton:hover{background:%4;}")
                             .arg(rgba(OrbelSurface::controlFill(dark)),
                                  arrow ? QStringLiteral("1px solid %1").arg(rgba(OrbelSurface::outline(dark)))
                                        : QStringLiteral("none"),
                                  QString::number(radius), rgba(OrbelSurface::withOpacity(accent, 0.12))));
        b->setIconSize(QSize(12, 12));
        // Drawn at the screen's pixel ratio so that the 12-pixel glyph stays sharp on a scaled
        // display.
        b->setIcon(QIcon(Icons::tinted(b->property("orbelSymbol").toString(), 12, OrbelSurface::ink(dark), devicePixelRatioF())));
    }
    // The divider has no member of its own, so it is looked up by the name given in the
    // constructor.
    if (auto* divider = findChild<QFrame*>(QStringLiteral("timeDivider")))
        divider->setStyleSheet(QStringLiteral("background:%1;border:none;max-height:1px;").arg(rgba(OrbelSurface::outline(dark))));
    rebuildGrid();
}

// Replaces the day cells with those of the month the source displays. The selected day is marked
// only if it falls in that month, since whole dates are compared and not day numbers.
void OrbelCalendarCard::rebuildGrid()
{
    for (QAbstractButton* b : m_dayCells) {
        m_grid->removeWidget(b);
        // Deletion is deferred because a rebuild set off by a cell's own click would otherwise
        // destroy that cell while its signal is still being delivered.
        b->deleteLater();
    }
    m_dayCells.clear();
    const QDate selected = m_field->date().date();
    const QDate today = QDate::currentDate();
    const QList<std::optional<QDate>> cells = CalendarRules::monthCells(m_field->cursor());
    for (int i = 0; i < cells.size(); ++i) {
        const std::optional<QDate>& day = cells.at(i);
        auto* cell = new DayCell(day, day && *day == selected, day && *day == today, this);
        // Blanks get no connection, and d is a copy because cells ends with this call.
        if (day) {
            const QDate d = *day;
            connect(cell, &QAbstractButton::clicked, this, [this, d] { m_field->chooseDay(d); });
        }
        // Seven cells to a row, below the headings: index 9 goes to row 2, column 2.
        m_grid->addWidget(cell, 1 + i / 7, i % 7);
        m_dayCells.append(cell);
    }
    // Months can take different numbers of week rows, so the popup's height is fitted again after
    // each rebuild.
    adjustSize();
}

void OrbelCalendarCard::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint())) {
        QFrame::mousePressEvent(event);
        return;
    }
    // A press outside closes the card; on a button (Actualizar) it also
    // presses that button, which the closing would otherwise swallow, so
    // one click does what it says. The field's own button only closes it.
    const QPoint global = event->globalPosition().toPoint();
    // Hidden before the search below, so the popup is already out of the way when the button
    // underneath is looked up and clicked.
    hide();
    // The anchor's window is the fallback for when widgetAt() finds no widget of this program at
    // that point; the bounds check below then drops a press that lies outside it.
    QWidget* top = m_field->anchor()->window();
    if (QWidget* under = QApplication::widgetAt(global))
        top = under->window();
    const QPoint inside = top->mapFromGlobal(global);
    QWidget* target = top->rect().contains(inside) ? top->childAt(inside) : nullptr;
    QAbstractButton* button = nullptr;
    // childAt() gives the innermost widget, which may be a label or icon inside a button, so the
    // search climbs through the parents to the nearest button.
    for (QWidget* w = target; w && !button; w = w->parentWidget())
        button = qobject_cast<QAbstractButton*>(w);
    if (!button || !button->isEnabled() || m_field->anchor()->isAncestorOf(button))
        return;
    // Queued so that the click runs after this handler has returned; if the button is destroyed
    // before then, Qt drops the call.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

void OrbelCalendarCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool dark = OrbelSurface::isDark(m_field->anchor());
    p.fillRect(rect(), OrbelSurface::cardBackground(dark));
    p.setPen(OrbelSurface::outline(dark));
    // An outline drawn with a one-pixel pen covers one pixel more than the rectangle's width and
    // height, so both are reduced by one to keep the right and bottom edges inside the card.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
