/*
 * Shows how a payment stands and redraws itself from the outcome string given to setValues().
 * While the outcome is pending, a one-second timer calls tick(), which measures the time left to
 * m_expiresAt and passes it to the ring; another outcome stops the timer and swaps the ring for a
 * symbol. The deadline is fixed when the sheet is constructed, and later setValues() calls do not
 * move it. Reaching it changes no state: the ring stays at 0:00 until a new outcome arrives.
 */
#include "YappyWaitingSheet.h"

#include "ui/POSChrome.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"

#include <QHBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// The ring of the pending countdown.
class YappyCountdownRing : public QWidget
{
public:
    explicit YappyCountdownRing(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(104, 104);
        setAccessibleName(QStringLiteral("Tiempo restante"));
    }
    // Expects progress between 0 and 1, which tick() ensures. The description gives screen readers
    // the time in words, and update() only schedules the repaint.
    void set(double progress, const QString& text, int minutes, int seconds)
    {
        m_progress = progress;
        m_text = text;
        setAccessibleDescription(QStringLiteral("%1 minutos y %2 segundos").arg(minutes).arg(seconds));
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 8 px wide and reaches 4 px outside the ellipse, so the 6 px inset leaves 2 px
        // to the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
        QColor track = POSChrome::yappy();
        track.setAlphaF(0.13f);
        p.setPen(QPen(track, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(r);
        p.setPen(QPen(POSChrome::yappy(), 8, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: 90 * 16 is twelve o'clock, and a negative span
        // runs clockwise. A progress of 0.5 gives -2880, half the ring; at 0 the track is left
        // bare.
        if (m_progress > 0)
            p.drawArc(r, 90 * 16, -int(m_progress * 360 * 16));
        QFont f = font();
        f.setPixelSize(21);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, 30, width(), 28), Qt::AlignCenter, m_text);
        QFont small = font();
        small.setPixelSize(9);
        p.setFont(small);
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(QRectF(0, 58, width(), 14), Qt::AlignCenter, QStringLiteral("min"));
    }

private:
    double m_progress = 1;
    QString m_text;
};

namespace {

// Builds one cell of glyph, caption and value. The value label goes back through the out
// parameter, so that setValues() can fill it later; the cell owns it.
QWidget* infoCell(const QString& title, const QString& icon, QLabel** value, const QString& objectName, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    auto* glyph = new QLabel(cell);
    glyph->setPixmap(Icons::tinted(icon, 16, POSChrome::yappy(), 2.0));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    auto* caption = new QLabel(title, cell);
    caption->setForegroundRole(QPalette::PlaceholderText);
    col->addWidget(caption);
    *value = new QLabel(cell);
    (*value)->setObjectName(objectName);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::DemiBold);
    (*value)->setFont(mono);
    (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(*value);
    row->addLayout(col, 1);
    return cell;
}

} // namespace

YappyWaitingSheet::YappyWaitingSheet(QWidget* parent)
    : OrbelSheet(parent)
    , m_expiresAt(QDateTime::currentDateTimeUtc().addSecs(kCountdownSeconds))
{
    setObjectName(QStringLiteral("yappyWaitingSheet"));
    setFixedWidth(470);
    setMinimumHeight(390);
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 18, 18, 18);
    auto* logo = new QLabel(header());
    logo->setPixmap(Icons::tinted(QStringLiteral("antenna.radiowaves.left.and.right"), 30, Qt::white, 2.0));
    head->addWidget(logo);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Pago Yappy"), header());
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titles->addWidget(title);
    auto* sub = new QLabel(QStringLiteral("Verificación segura"), header());
    sub->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.75);"));
    titles->addWidget(sub);
    head->addLayout(titles);
    head->addStretch();
    m_badge = new QLabel(header());
    m_badge->setObjectName(QStringLiteral("yappyBadge"));
    head->addWidget(m_badge);

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    m_visual = new QStackedWidget(body());
    // Matches the ring's fixed 104 px. setValues() rounds the symbol's background by half of that,
    // 52 px, which makes it a circle.
    m_visual->setFixedSize(104, 104);
    m_ring = new YappyCountdownRing(m_visual);
    m_ring->setObjectName(QStringLiteral("yappyCountdown"));
    m_visual->addWidget(m_ring);
    m_symbol = new QLabel(m_visual);
    m_symbol->setObjectName(QStringLiteral("yappySymbol"));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_visual->addWidget(m_symbol);
    column->addWidget(m_visual, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = new QLabel(body());
    m_title->setObjectName(QStringLiteral("yappyTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_title->setFont(big);
    texts->addWidget(m_title);
    m_status = new QLabel(body());
    m_status->setObjectName(QStringLiteral("yappyStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    // The column's whole width, its lines centred: a wrapped label placed by
    // alignment gets its one-line width and height, and the rest of the
    // text is cut and drawn over the title.
    m_status->setContentsMargins(40, 0, 40, 0);
    texts->addWidget(m_status);
    m_hint = new QLabel(QStringLiteral("Confirme el pago desde el teléfono del cliente."), body());
    m_hint->setObjectName(QStringLiteral("yappyHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_hint);
    column->addLayout(texts);

    auto* panel = new QFrame(body());
    panel->setObjectName(QStringLiteral("yappyInfo"));
    const bool dark = POSChrome::isDark();
    panel->setStyleSheet(QStringLiteral("#yappyInfo{background:%1;border:1px solid %2;border-radius:12px;}")
                             .arg(POSChrome::css(POSChrome::sectionFill(dark)), POSChrome::css(POSChrome::panelBorder(dark))));
    auto* cells = new QHBoxLayout(panel);
    cells->setContentsMargins(14, 14, 14, 14);
    cells->addWidget(infoCell(QStringLiteral("Factura"), QStringLiteral("doc.text.fill"), &m_invoice,
                              QStringLiteral("yappyInvoice"), panel), 1);
    auto* divider = new QFrame(panel);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(48);
    cells->addSpacing(18);
    cells->addWidget(divider);
    cells->addSpacing(18);
    cells->addWidget(infoCell(QStringLiteral("Orden Yappy"), QStringLiteral("number"), &m_order,
                              QStringLiteral("yappyOrder"), panel), 1);
    column->addWidget(panel);

    m_button = new QPushButton(body());
    m_button->setObjectName(QStringLiteral("yappyClose"));
    m_button->setAutoDefault(false);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    m_note = new QLabel(QStringLiteral("La verificación continúa en el servidor; cerrar no cancela el pago."), body());
    m_note->setObjectName(QStringLiteral("yappyNote"));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    QFont nf = m_note->font();
    nf.setPointSizeF(nf.pointSizeF() * 0.85);
    m_note->setFont(nf);
    column->addWidget(m_note);

    connect(m_button, &QPushButton::clicked, this, &YappyWaitingSheet::closeRequested);
    // Only prepared here; setValues() starts and stops it with the outcome. As a child of the
    // sheet it is deleted along with it.
    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, [this] { tick(QDateTime::currentDateTimeUtc()); });
    // Comes last, because it writes to the labels, the stack, the button and the timer created
    // above. The empty values put a dash in both info cells until real ones arrive.
    setValues({}, {}, {}, QStringLiteral("pending"));
}

YappyWaitingSheet::~YappyWaitingSheet() = default;

// Matches the exact lower-case words; an empty string, "Pending" or an unknown outcome gives
// Kind::other.
YappyWaitingSheet::Kind YappyWaitingSheet::kindOf(const QString& outcome)
{
    if (outcome == QStringLiteral("pending"))
        return Kind::pending;
    if (outcome == QStringLiteral("rejected"))
        return Kind::rejected;
    if (outcome == QStringLiteral("error"))
        return Kind::error;
    return Kind::other;
}

QString YappyWaitingSheet::countdownText(double remaining)
{
    // The negated test also catches NaN, for which the comparison is false.
    if (!(remaining >= 0))
        remaining = 0;
    // The cap keeps a huge or infinite value within what qint64 can hold before the fraction is
    // dropped. 65.9 becomes 65 and reads "1:05".
    const qint64 whole = qint64(std::trunc(std::min(remaining, double(kCountdownSeconds) * 1000)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString YappyWaitingSheet::countdownShown() const
{
    // The ring keeps its last text, so after a rejection or an error this still gives the time
    // last drawn.
    return m_ring->text();
}

void YappyWaitingSheet::tick(const QDateTime& now)
{
    // Worked out from the clock at each call instead of counted down, so late or lost ticks add no
    // error. With 150 s left the progress is 0.5 and the text "2:30".
    double remaining = double(now.msecsTo(m_expiresAt)) / 1000.0;
    double progress = 0;
    // If the clock is set back, more than 300 s can remain. The arc then stays full while the text
    // gives the real figure, such as "6:00" for 360 s.
    if (remaining >= 0)
        progress = std::min(remaining / kCountdownSeconds, 1.0);
    else
        remaining = 0;
    const qint64 whole = qint64(std::trunc(remaining));
    m_ring->set(progress, countdownText(remaining), int(whole / 60), int(whole % 60));
}

void YappyWaitingSheet::setValues(const QString& order, const QString& invoice, const QString& status,
                                  const QString& outcome)
{
    m_kind = kindOf(outcome);
    // These defaults serve pending and also Kind::other, which keeps the words but shows the
    // triangle in place of the countdown. The error branch leaves the symbol alone, so it shows
    // the triangle too.
    QColor colour = QColor(255, 149, 0);
    QString word = QStringLiteral("Pendiente");
    QString title = QStringLiteral("Esperando confirmación");
    QString symbol = QStringLiteral("exclamationmark.triangle.fill");
    if (m_kind == Kind::rejected) {
        colour = POSChrome::danger();
        word = QStringLiteral("Rechazado");
        title = QStringLiteral("Pago rechazado");
        symbol = QStringLiteral("xmark.circle.fill");
    } else if (m_kind == Kind::error) {
        colour = POSChrome::warn();
        word = QStringLiteral("Error");
        title = QStringLiteral("No se pudo procesar");
    }
    const bool pending = m_kind == Kind::pending;
    m_badge->setText(QStringLiteral("● ") + word);
    // A factor of 100 leaves the colour as it is; 140 brightens it for the outcomes that are not
    // pending.
    m_badge->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(POSChrome::css(colour.lighter(pending ? 100 : 140))));
    m_title->setText(title);
    m_status->setText(status);
    // The hint and the note speak of a payment still being confirmed, so they go away with the
    // pending state.
    m_hint->setVisible(pending);
    m_note->setVisible(pending);
    m_invoice->setText(invoice.isEmpty() ? QStringLiteral("\u2014") : invoice);
    m_order->setText(order.isEmpty() ? QStringLiteral("\u2014") : order);
    if (pending) {
        m_visual->setCurrentWidget(m_ring);
        // Draws the time at once, since the timer's first call comes a second later.
        tick(QDateTime::currentDateTimeUtc());
        // Starting a running timer would restart its interval, so frequent setValues() calls would
        // keep putting off its next tick.
        if (!m_ticker->isActive())
            m_ticker->start();
        m_button->setText(QStringLiteral("Cerrar ventana"));
        // Clears the coloured style left by an earlier outcome, as the sheet can go back to
        // pending.
        m_button->setStyleSheet(QString());
    } else {
        m_ticker->stop();
        m_visual->setCurrentWidget(m_symbol);
        // A copy, so that the disc is faint while the symbol and the button keep the full colour.
        QColor disc = colour;
        disc.setAlphaF(0.10f);
        m_symbol->setPixmap(Icons::tinted(symbol, 42, colour, 2.0));
        m_symbol->setStyleSheet(QStringLiteral("background:%1;border-radius:52px;").arg(POSChrome::css(disc)));
        m_button->setText(QStringLiteral("Entendido"));
        m_button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:600;border-radius:8px;"
                                               "padding:7px 22px;}")
                                    .arg(POSChrome::css(colour)));
    }
}
