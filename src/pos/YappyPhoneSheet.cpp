/*
 * Builds the sheet that collects a phone number and keeps its look in step with how many digits
 * the field holds. A text change runs refresh() and then emits phoneChanged; Enter and the
 * continue button both end in continueRequested. The field's text is the sheet's one copy of the
 * number, and phone(), setPhone() and hasEnoughDigits() work on it directly.
 */
#include "YappyPhoneSheet.h"

#include "ui/POSChrome.h"
#include "ui/StyleColour.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/PaymentMethodArt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

YappyPhoneSheet::YappyPhoneSheet(const QString& phone, QWidget* parent)
    : OrbelSheet(parent)
{
    setObjectName(QStringLiteral("yappyPhoneSheet"));
    setFixedWidth(460);
    // The layout installs itself on header(), which must come without one; the same holds for
    // body() further down.
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 14, 18, 14);
    auto* tile = new QLabel(header());
    tile->setFixedSize(46, 46);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("antenna.radiowaves.left.and.right"), 26, Qt::white, 2.0));
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:10px;"));
    head->addWidget(tile);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Pagar con Yappy"), header());
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titles->addWidget(title);
    auto* sub = new QLabel(QStringLiteral("Confirme el número del cliente"), header());
    sub->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.75);"));
    titles->addWidget(sub);
    head->addLayout(titles);
    head->addStretch();

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Número de celular"), body());
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
    auto* row = new QFrame(body());
    row->setObjectName(QStringLiteral("phoneRow"));
    row->setFixedHeight(54);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 0, 12, 0);
    auto* phoneIcon = new QLabel(row);
    phoneIcon->setPixmap(Icons::tinted(QStringLiteral("iphone"), 20, POSChrome::foreground(POSChrome::yappy()), 2.0));
    rowLayout->addWidget(phoneIcon);
    // The starting number goes in before textChanged is connected, so opening the sheet emits no
    // phoneChanged.
    m_field = new QLineEdit(phone, row);
    m_field->setObjectName(QStringLiteral("yappyPhoneField"));
    m_field->setPlaceholderText(QStringLiteral("6XXX-XXXX"));
    m_field->setFrame(false);
    QFont ff = m_field->font();
    ff.setPixelSize(21);
    ff.setWeight(QFont::Medium);
    m_field->setFont(ff);
    rowLayout->addWidget(m_field, 1);
    m_status = new QLabel(row);
    m_status->setObjectName(QStringLiteral("yappyPhoneStatus"));
    rowLayout->addWidget(m_status);
    // The selector names the row, so the border does not spread to the labels and the field inside
    // it.
    row->setStyleSheet(QStringLiteral("#phoneRow{border:1.5px solid %1;border-radius:12px;}")
                           .arg(POSChrome::css(POSChrome::yappy())));
    column->addWidget(row);
    m_hint = new QLabel(body());
    m_hint->setObjectName(QStringLiteral("yappyPhoneHint"));
    column->addWidget(m_hint);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), body());
    cancel->setObjectName(QStringLiteral("yappyPhoneCancel"));
    cancel->setMinimumWidth(92);
    // Enter in a dialog can press an auto-default button, so both buttons turn that off and leave
    // Enter to the field's returnPressed.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch();
    m_continue = new QPushButton(QStringLiteral("Continuar con Yappy"), body());
    m_continue->setObjectName(QStringLiteral("yappyPhoneContinue"));
    m_continue->setIcon(QIcon(Icons::tinted(QStringLiteral("arrow.right"), 14, Qt::white, 2.0)));
    m_continue->setLayoutDirection(Qt::RightToLeft);
    m_continue->setMinimumWidth(176);
    m_continue->setAutoDefault(false);
    m_continue->setStyleSheet(
        QStringLiteral("QPushButton{color:white;font-weight:600;border-radius:10px;padding:8px 14px;"
                       "border:1px solid rgba(255,255,255,0.22);"
                       "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 rgb(13,145,242),stop:1 %1);}")
            .arg(POSChrome::css(POSChrome::yappy()))
        + disabledButtonRule(POSChrome::isDark()));
    buttons->addWidget(m_continue);
    column->addLayout(buttons);

    // refresh() runs first, so the button and hint already match the text when a phoneChanged
    // listener runs.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        Q_EMIT phoneChanged(text);
    });
    // Enter reaches the field whatever the state of the button, so the digit check is repeated
    // here.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (hasEnoughDigits())
            Q_EMIT continueRequested();
    });
    connect(m_continue, &QPushButton::clicked, this, &YappyPhoneSheet::continueRequested);
    connect(cancel, &QPushButton::clicked, this, &YappyPhoneSheet::cancelRequested);
    // The starting number has not been judged yet, so this first call sets the status, hint and
    // button; all three must exist by now.
    refresh();
}

QString YappyPhoneSheet::asciiDigits(const QString& phone)
{
    QString digits;
    // Works on code points, since some digits take two UTF-16 units. "+507 6123-4567" gives
    // "50761234567", 11 digits, while "6123-456" gives 7 and stays below kMinDigits.
    const QList<uint> points = phone.toUcs4();
    for (const uint c : points) {
        if (QChar::category(char32_t(c)) == QChar::Number_DecimalDigit) {
            const int value = QChar::digitValue(char32_t(c));
            if (value >= 0 && value <= 9)
                digits.append(QLatin1Char(char('0' + value)));
        }
    }
    return digits;
}

QString YappyPhoneSheet::phone() const
{
    return m_field->text();
}

void YappyPhoneSheet::setPhone(const QString& phone)
{
    // Setting the same text again would move the cursor, so a presenter that echoes phoneChanged
    // back does not disturb the typing. A different text does emit phoneChanged, through
    // textChanged.
    if (m_field->text() != phone)
        m_field->setText(phone);
}

bool YappyPhoneSheet::hasEnoughDigits() const
{
    return digitCount(m_field->text()) >= kMinDigits;
}

void YappyPhoneSheet::showEvent(QShowEvent* event)
{
    OrbelSheet::showEvent(event);
    // Focus is set at each showing, so typing can start without a click.
    m_field->setFocus();
}

void YappyPhoneSheet::refresh()
{
    const bool enough = hasEnoughDigits();
    QColor grey = palette().color(QPalette::PlaceholderText);
    grey.setAlphaF(0.45f);
    m_status->setPixmap(enough ? Icons::tinted(QStringLiteral("checkmark.circle.fill"), 20, QColor(40, 160, 80), 2.0)
                               : Icons::tinted(QStringLiteral("circle"), 20, grey, 2.0));
    m_status->setProperty("enough", enough);
    // The 8 in the other text is written out, so a new kMinDigits needs new wording here.
    m_hint->setText(enough ? QStringLiteral("La solicitud llegará a este número.")
                           : QStringLiteral("Ingrese al menos 8 dígitos."));
    // An empty style sheet drops the warning colour, which would otherwise win over the palette
    // role set below.
    m_hint->setStyleSheet(enough ? QString()
                                 : QStringLiteral("color:%1;").arg(POSChrome::css(POSChrome::foreground(POSChrome::warn()))));
    if (enough)
        m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_continue->setEnabled(enough);
}
