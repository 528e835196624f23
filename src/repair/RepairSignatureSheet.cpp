/*
 * Builds the dialog that takes a signature for a repair job, on a drawing pad or through a link
 * opened on a phone. The state lives in RepairSignatureController: widgets forward user actions to
 * it, and its change signals lead back to the refresh methods, which copy that state into the
 * widgets. build() wires both directions and then runs the refreshes once, because signals report
 * only later changes. Two nested stacks decide what is seen, and their page numbers follow the
 * order in which pages are added. A signed job travels from the controller to the caller's
 * callback.
 */
#include "repair/RepairSignatureSheet.h"

#include "photos/MobilePhotoUploadPanel.h"
#include "repair/SignatureCanvas.h"

#include "backend/AuthSession.h"
#include "repair/RepairPayButton.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace {

constexpr int qrSide = 235;
constexpr int qrMargin = 14;

// The label is two pixels larger than the symbol each way, so a size of 72 gives a 74 by 74 box
// with the picture centred in it. The pixmap is rendered for the parent's pixel ratio, so the
// parent must not be null.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(Icons::tinted(name, size, color, parent->devicePixelRatioF()));
    return label;
}

// Word wrap lets a long translation break over several lines inside the fixed-width sheet.
QLabel* heading(const QString& text, int pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Turns the session into a token provider and delegates to the other constructor. The QPointer
// becomes null when the session is destroyed, so a token asked for after that comes back as
// nullopt instead of being read from a dead object.
RepairSignatureSheet::RepairSignatureSheet(const RepairJob& job, OnSigned onSigned, AuthSession& session, QWidget* parent)
    : RepairSignatureSheet(job, std::move(onSigned), [s = QPointer<AuthSession>(&session)] {
        return s ? s->accessToken() : std::nullopt;
    }, parent)
{
}

// The controller is a child of the sheet and dies with it. It has to exist before build() runs,
// which reads the job number from it and connects to its signals.
RepairSignatureSheet::RepairSignatureSheet(const RepairJob& job, OnSigned onSigned,
                                           RepairSignatureController::TokenProvider token, QWidget* parent)
    : OrbelSheet(parent)
    , m_controller(new RepairSignatureController(job, std::move(token), this))
    , m_onSigned(std::move(onSigned))
{
    setObjectName(QStringLiteral("repairSignatureSheet"));
    setFixedSize(660, 590);
    build();
    // The callback may be empty, and calling an empty std::function throws, hence the test before
    // the call.
    connect(m_controller, &RepairSignatureController::jobSigned, this, [this](const QJsonObject& job) {
        if (m_onSigned)
            m_onSigned(job);
    });
}

// Must run once, from the constructor, with m_controller already set. It installs the layouts of
// header() and body(), and a widget can hold only one layout.
void RepairSignatureSheet::build()
{
    // Header.
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 14, 18, 14);
    head->setSpacing(12);
    auto* tile = new QLabel(header());
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("signature"), 20, Qt::white, devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:12px;"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(L10n::t(QStringLiteral("rjd.customerSignature")), header());
    title->setObjectName(QStringLiteral("signatureTitle"));
    QFont bold = title->font();
    bold.setPixelSize(17);
    bold.setBold(true);
    title->setFont(bold);
    auto* number = new QLabel(m_controller->job().number, header());
    number->setObjectName(QStringLiteral("signatureJobNumber"));
    QFont caption = number->font();
    caption.setPixelSize(11);
    number->setFont(caption);
    number->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.75);"));
    titles->addWidget(title);
    titles->addWidget(number);
    auto* close = new QPushButton(L10n::t(QStringLiteral("common.close")), header());
    close->setObjectName(QStringLiteral("signatureClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:15px;"
                                        "padding:6px 14px;background:rgba(255,255,255,0.16);}"));
    head->addWidget(tile);
    head->addLayout(titles, 1);
    head->addWidget(close);
    // Rejecting hides the dialog, and hideEvent then stops the polling, so the button needs no
    // cleanup of its own.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Body.
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* picker = new QWidget(body());
    picker->setObjectName(QStringLiteral("signatureModePicker"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    // The name passes through QLatin1String, so it has to be a Latin-1 literal. Borders and
    // colours are left to applyLook, since they depend on the theme and on which side the segment
    // sits.
    auto makeSegment = [picker](const QString& text, const char* name) {
        auto* button = new QPushButton(text, picker);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setMinimumHeight(28);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_macMode = makeSegment(L10n::t(QStringLiteral("rjd.sig.here")), "signatureModeMac");
    m_qrMode = makeSegment(L10n::t(QStringLiteral("rjd.sig.phone")), "signatureModeQR");
    auto* group = new QButtonGroup(picker);
    // Checking one segment unchecks the other, which is why the modeChanged handler has to set
    // only one of them.
    group->setExclusive(true);
    group->addButton(m_macMode);
    group->addButton(m_qrMode);
    // Agrees with page 0 of m_modes, the page a stack shows first. Checking in code does not emit
    // clicked, so no mode is sent to the controller here.
    m_macMode->setChecked(true);
    pickerRow->addWidget(m_macMode, 1);
    pickerRow->addWidget(m_qrMode, 1);
    column->addWidget(picker);
    // These listen to clicked and not to toggled. The modeChanged handler checks a segment in
    // code, which emits toggled but not clicked, so a mode coming from the controller is not sent
    // back to it.
    connect(m_macMode, &QAbstractButton::clicked, m_controller, [this] { m_controller->setMode(QStringLiteral("mac")); });
    connect(m_qrMode, &QAbstractButton::clicked, m_controller, [this] { m_controller->setMode(QStringLiteral("qr")); });

    // Page 0 is the pad and page 1 the phone; the modeChanged handler selects them by these
    // numbers.
    m_modes = new QStackedWidget(body());
    m_modes->setObjectName(QStringLiteral("signatureModes"));

    // The pad.
    auto* pad = new QWidget(m_modes);
    auto* padColumn = new QVBoxLayout(pad);
    padColumn->setContentsMargins(0, 0, 0, 0);
    padColumn->setSpacing(10);
    auto* padHead = new QHBoxLayout;
    auto* inside = new QLabel(L10n::t(QStringLiteral("rjd.sig.inside")), pad);
    QFont headline = inside->font();
    headline.setPixelSize(14);
    headline.setWeight(QFont::DemiBold);
    inside->setFont(headline);
    m_clear = new QPushButton(L10n::t(QStringLiteral("rjd.sig.clear")), pad);
    m_clear->setObjectName(QStringLiteral("signatureClear"));
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    padHead->addWidget(inside);
    padHead->addStretch(1);
    padHead->addWidget(m_clear);
    padColumn->addLayout(padHead);
    m_canvas = new SignatureCanvas(pad);
    m_canvas->setFixedHeight(300);
    padColumn->addWidget(m_canvas);
    auto* note = new QLabel(L10n::t(QStringLiteral("rjd.sig.note")), pad);
    QFont small = note->font();
    small.setPixelSize(11);
    note->setFont(small);
    // Labels in m_secondary get the secondary text colour from applyLook, again at each theme
    // change. A label left out of the list would keep its default colour.
    m_secondary.append(note);
    padColumn->addWidget(note);
    auto* confirmRow = new QHBoxLayout;
    confirmRow->addStretch(1);
    // The text given here lasts only until refreshPad runs at the end of build(). saveDirect()
    // returns a task, and its continuation is empty because the sheet shows progress and failure
    // through busyChanged and errorChanged instead.
    m_confirm = repairPayButton(QStringLiteral("Confirmar firma"), QStringLiteral("checkmark.seal.fill"), QColor(124, 58, 237),
                                false, [this] { QCoro::connect(m_controller->saveDirect(), this, [] {}); }, pad);
    m_confirm->setObjectName(QStringLiteral("signatureConfirm"));
    confirmRow->addWidget(m_confirm);
    padColumn->addLayout(confirmRow);
    padColumn->addStretch(1);
    m_modes->addWidget(pad);
    // Strokes make a round trip. A finished stroke or a clear goes to the controller,
    // strokesChanged comes back, and refreshPad hands the canvas the controller's whole list, so
    // the pad shows what the controller holds.
    connect(m_clear, &QPushButton::clicked, m_controller, &RepairSignatureController::clearStrokes);
    connect(m_canvas, &SignatureCanvas::strokeFinished, m_controller, &RepairSignatureController::addStroke);

    // The phone: preparing, the code, or signed.
    m_phoneFaces = new QStackedWidget(m_modes);
    m_phoneFaces->setObjectName(QStringLiteral("signaturePhone"));
    auto* preparing = new QWidget(m_phoneFaces);
    auto* preparingColumn = new QVBoxLayout(preparing);
    preparingColumn->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(preparing);
    // An equal minimum and maximum turn the bar into a busy indicator, as the wait has no known
    // length.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    auto* preparingText = new QLabel(L10n::t(QStringLiteral("rjd.sig.preparing")), preparing);
    preparingText->setObjectName(QStringLiteral("signaturePreparing"));
    preparingText->setAlignment(Qt::AlignCenter);
    m_secondary.append(preparingText);
    preparingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    preparingColumn->addWidget(preparingText, 0, Qt::AlignCenter);

    auto* code = new QWidget(m_phoneFaces);
    auto* codeColumn = new QVBoxLayout(code);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(10);
    m_qrCard = new QWidget(code);
    m_qrCard->setObjectName(QStringLiteral("signatureQRCard"));
    m_qrCard->setAttribute(Qt::WA_StyledBackground);
    // The card stays white in the dark theme too, and applyLook leaves it alone: a QR code is read
    // by its dark modules against a light surround.
    m_qrCard->setStyleSheet(QStringLiteral("#signatureQRCard{background:white;border-radius:18px;}"));
    // 235 + 2 * 14 = 263 pixels each way, so the layout margins leave exactly qrSide for the code.
    m_qrCard->setFixedSize(qrSide + 2 * qrMargin, qrSide + 2 * qrMargin);
    auto* cardLayout = new QVBoxLayout(m_qrCard);
    cardLayout->setContentsMargins(qrMargin, qrMargin, qrMargin, qrMargin);
    m_qr = new QLabel(m_qrCard);
    m_qr->setObjectName(QStringLiteral("signatureQR"));
    m_qr->setFixedSize(qrSide, qrSide);
    m_qr->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(m_qr);
    codeColumn->addWidget(m_qrCard, 0, Qt::AlignHCenter);
    codeColumn->addWidget(heading(L10n::t(QStringLiteral("rjd.sig.scan")), 15, code));
    auto* temporary = new QLabel(L10n::t(QStringLiteral("rjd.sig.temporary")), code);
    temporary->setAlignment(Qt::AlignCenter);
    temporary->setWordWrap(true);
    m_secondary.append(temporary);
    codeColumn->addWidget(temporary);
    m_link = new QLabel(code);
    m_link->setObjectName(QStringLiteral("signatureOpenLink"));
    m_link->setAlignment(Qt::AlignCenter);
    m_link->setTextFormat(Qt::RichText);
    // The href only makes the text clickable. QLabel reports it through linkActivated, and the
    // handler ignores it and asks the controller for the address.
    m_link->setText(QStringLiteral("<a href=\"open\">Abrir enlace de firma</a>"));
    m_link->setCursor(Qt::PointingHandCursor);
    codeColumn->addWidget(m_link);
    codeColumn->addStretch(1);
    // The address is read at the moment of the click, so the latest one is used. StrictMode leaves
    // a malformed address invalid, where the default tolerant parsing would try to repair it.
    connect(m_link, &QLabel::linkActivated, this, [this] {
        // Only an http(s) link from the server is handed to the browser.
        if (m_controller->signLinkOpenable())
            QDesktopServices::openUrl(QUrl(m_controller->signURL(), QUrl::StrictMode));
    });

    auto* done = new QWidget(m_phoneFaces);
    auto* doneColumn = new QVBoxLayout(done);
    doneColumn->setAlignment(Qt::AlignCenter);
    doneColumn->setSpacing(10);
    doneColumn->addWidget(symbol(QStringLiteral("checkmark.seal.fill"), 72, QColor(34, 160, 70), done), 0, Qt::AlignCenter);
    auto* received = heading(L10n::t(QStringLiteral("rjd.sig.received")), 18, done);
    received->setObjectName(QStringLiteral("signatureReceived"));
    doneColumn->addWidget(received);
    auto* updated = new QLabel(L10n::t(QStringLiteral("rjd.sig.updated")), done);
    updated->setAlignment(Qt::AlignCenter);
    m_secondary.append(updated);
    doneColumn->addWidget(updated);

    // The order fixes the numbers refreshPhone uses: 0 preparing, 1 the code, 2 signed.
    m_phoneFaces->addWidget(preparing);
    m_phoneFaces->addWidget(code);
    m_phoneFaces->addWidget(done);
    m_modes->addWidget(m_phoneFaces);
    column->addWidget(m_modes, 1);

    // Placed below the stack, so an error shows in either mode. The symbol and the text share one
    // row widget and are hidden together.
    m_errorRow = new QWidget(body());
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    errorLayout->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 13, QColor(220, 38, 38), m_errorRow));
    m_error = new QLabel(m_errorRow);
    m_error->setObjectName(QStringLiteral("signatureError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:rgb(220,38,38);"));
    errorLayout->addWidget(m_error, 1);
    column->addWidget(m_errorRow);

    connect(m_controller, &RepairSignatureController::strokesChanged, this, &RepairSignatureSheet::refreshPad);
    connect(m_controller, &RepairSignatureController::busyChanged, this, &RepairSignatureSheet::refreshPad);
    // The page and the checked segment both follow the controller, so a mode set through
    // controller() looks the same as one chosen by a click. A mode other than "qr" shows the pad.
    connect(m_controller, &RepairSignatureController::modeChanged, this, [this] {
        const bool qr = m_controller->mode() == QLatin1String("qr");
        m_modes->setCurrentIndex(qr ? 1 : 0);
        (qr ? m_qrMode : m_macMode)->setChecked(true);
        refreshPhone();
    });
    connect(m_controller, &RepairSignatureController::signURLChanged, this, &RepairSignatureSheet::refreshPhone);
    connect(m_controller, &RepairSignatureController::signedChanged, this, &RepairSignatureSheet::refreshPhone);
    connect(m_controller, &RepairSignatureController::errorChanged, this, &RepairSignatureSheet::refreshError);

    // Runs only now because m_secondary is complete at this point; a call during the build could
    // miss labels added later.
    applyLook();
    refreshPad();
    refreshPhone();
    refreshError();
}

// Safe to repeat at will, since it reads everything from the controller and keeps nothing. While a
// save runs the button says so, and canConfirm() decides whether it can be pressed.
void RepairSignatureSheet::refreshPad()
{
    m_canvas->setStrokes(m_controller->strokes());
    m_clear->setEnabled(m_controller->canClear());
    m_confirm->setText(m_controller->busy() ? L10n::t(QStringLiteral("common.saving")) : L10n::t(QStringLiteral("rjd.sig.confirm")));
    m_confirm->setEnabled(m_controller->canConfirm());
    // The saving and confirm texts can differ in width, so the layout is told to ask for the
    // button's size again.
    m_confirm->updateGeometry();
}

// The checks go from the strongest state down. A signature wins even if a link is still set, an
// empty link means it is being prepared, and otherwise the code is shown.
void RepairSignatureSheet::refreshPhone()
{
    if (m_controller->isSigned()) {
        m_phoneFaces->setCurrentIndex(2);
        return;
    }
    const QString url = m_controller->signURL();
    if (url.isEmpty()) {
        m_phoneFaces->setCurrentIndex(0);
        return;
    }
    // This method also runs on each mode change, so the code is drawn again only for a new
    // address. m_qrFor starts empty and url is not empty here, so the first address is always
    // drawn. An address that gave no picture is remembered too and is not tried again.
    if (m_qrFor != url) {
        m_qrFor = url;
        const QImage code = MobilePhotoUploadPanel::qr(url);
        if (!code.isNull()) {
            const qreal ratio = devicePixelRatioF();
            // Scaled to physical pixels and then tagged with the ratio: at a ratio of 2 the image
            // is 470 pixels wide and is laid out as 235. Fast transformation takes the nearest
            // pixel, which keeps the module edges sharp where smoothing would blur them.
            QImage scaled = code.scaled(QSize(qrSide, qrSide) * ratio, Qt::KeepAspectRatio, Qt::FastTransformation);
            scaled.setDevicePixelRatio(ratio);
            m_qr->setPixmap(QPixmap::fromImage(scaled));
        }
        // Without a picture the card goes; the texts stay.
        m_qrCard->setVisible(!code.isNull());
    }
    // Outside the test above, so the link's visibility is brought up to date even when the address
    // has not changed.
    m_link->setVisible(m_controller->signLinkOpenable());
    m_phoneFaces->setCurrentIndex(1);
}

// Visibility follows whether an error is set and not whether its text is empty.
void RepairSignatureSheet::refreshError()
{
    m_error->setText(m_controller->errorText());
    m_errorRow->setVisible(m_controller->error().has_value());
}

// Style sheets hold fixed colours, so they are written again whenever the theme or the direction
// changes. A change event can arrive before build() has finished; m_link is created after the two
// segments and m_clear, so testing it alone covers each pointer used below.
void RepairSignatureSheet::applyLook()
{
    if (!m_link)
        return; // still being built
    const bool dark = OrbelSurface::isDark(this);
    // HexArgb keeps the alpha channel, which the plain name() would drop from a translucent
    // colour.
    const QString secondary = OrbelSurface::secondaryText(dark).name(QColor::HexArgb);
    for (QLabel* label : std::as_const(m_secondary))
        label->setStyleSheet(QStringLiteral("color:%1;").arg(secondary));
    const QString accent = OrbelSurface::accent().name();
    // %1 is the outline, %2 the ink and %3 the accent, which fills the checked segment and also
    // colours its border.
    const QString segment = QStringLiteral(
        "QPushButton{border:1px solid %1;padding:4px 12px;background:transparent;color:%2;}"
        "QPushButton:checked{background:%3;color:white;border-color:%3;}");
    const QString ink = OrbelSurface::ink(dark).name(QColor::HexArgb);
    const QString outline = OrbelSurface::outline(dark).name(QColor::HexArgb);
    // In a right-to-left layout the row is mirrored and the first segment sits on the right, so
    // the rounded corners swap sides to stay on the outer edges.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QString leading = QStringLiteral("border-top-left-radius:7px;border-bottom-left-radius:7px;");
    const QString trailing = QStringLiteral("border-top-right-radius:7px;border-bottom-right-radius:7px;");
    m_macMode->setStyleSheet(segment.arg(outline, ink, accent)
                             + QStringLiteral("QPushButton{%1}").arg(rtl ? trailing : leading));
    m_qrMode->setStyleSheet(segment.arg(outline, ink, accent)
                            + QStringLiteral("QPushButton{%1}").arg(rtl ? leading : trailing));
    m_clear->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;font-weight:600;}"
                                          "QPushButton:disabled{color:%2;}")
                               .arg(accent, secondary));
    m_link->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(accent));
}

// Covers each way the sheet can disappear, whether by the close button, by Escape or by a plain
// hide(), so no poll goes on for a sheet nobody sees.
void RepairSignatureSheet::hideEvent(QHideEvent* event)
{
    m_controller->cancelPoll();
    OrbelSheet::hideEvent(event);
}

// The base class handles the event first. PaletteChange stands for a theme switch, and
// LayoutDirectionChange matters because the segments' rounded corners depend on it.
void RepairSignatureSheet::changeEvent(QEvent* event)
{
    OrbelSheet::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        applyLook();
}
