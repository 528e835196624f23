/*
 * Builds the sign-in screen as two columns, a fixed guide and a stack of three forms, and keeps it
 * in step with LoginController. Fields, buttons and shortcuts call the controller; its changed
 * signal runs refresh, which rewrites the widgets from the controller's state. The stack index is
 * the number of the controller's Step, so the forms must be added in that order. The builders fill
 * the member pointers that refresh and submitCurrentForm use, so they have to run before the first
 * refresh. Show and hide events tell the controller when the screen appears and leaves.
 */
#include "LoginView.h"

#include "GuideThumb.h"
#include "LoginController.h"
#include "LoginPalette.h"
#include "LoginTextArea.h"
#include "LoginWaitDots.h"
#include "LoginWindowFix.h"

#include "backend/AuthSession.h"
#include "store/AppDatabase.h"
#include "ui/AppAppearance.h"
#include "ui/AppThemeMode.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"
#include "ui/ReadingDirection.h"
#include "ui/StyleColour.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QHideEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace LoginPalette;

namespace {

// The sign-in keeps its dark colours in either scheme, its dead buttons too.
constexpr bool kSignInIsDark = true;

// Wrapping is on for every label made here; a caller that needs a single line switches it off
// afterwards. The size is in pixels and the colour sits in the label's own style sheet, so neither
// follows the application's palette.
QLabel* text(const QString& value, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return label;
}

// The pressed fill is the same blue at 80 percent opacity, so the dark column behind shows through
// and dims it. The disabled rule is appended after the arguments are filled in, so its text is not
// searched for place markers.
QPushButton* primaryButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 14px; font-weight: 600;"
                                         " padding: 10px 22px; border: none; border-radius: 8px; background: %1; }"
                                         "QPushButton:pressed { background: %2; }")
                                  .arg(css(primary()),
                                       css(QColor::fromRgbF(primary().redF(), primary().greenF(), primary().blueF(), 0.8f)))
                              + disabledButtonRule(kSignInIsDark));
    return button;
}

// The 9 pixels of vertical padding plus the 1 pixel border add up to the 10 pixels of padding in
// primaryButton, which has no border, so both kinds come out equally tall.
QPushButton* ghostButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    QColor pressed = card();
    pressed.setAlphaF(0.7f);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 14px; font-weight: 600;"
                                         " padding: 9px 18px; border: 1px solid %2; border-radius: 8px; background: %3; }"
                                         "QPushButton:pressed { background: %4; }")
                                  .arg(css(muted()), css(stroke()), css(card()), css(pressed))
                              + disabledButtonRule(kSignInIsDark));
    return button;
}

// No padding and no border, so the words line up with the edge of the texts around them and the
// clickable area is hardly larger than the title.
QPushButton* linkButton(const QString& title, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                         " padding: 0; text-align: left; font-size: 14px; }")
                              .arg(css(color)));
    return button;
}

// The rule selects by object name so that labels and buttons inside the card do not take on its
// fill and border. Renaming the frame afterwards would leave it unpainted, and the name has to be
// usable as a style sheet selector.
QFrame* cardFrame(const QString& name, int radius, bool outlined, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; border: %4; }")
                             .arg(name, css(card()))
                             .arg(radius)
                             .arg(outlined ? QStringLiteral("1px solid %1").arg(css(stroke())) : QStringLiteral("none")));
    return frame;
}

// With secure set the typed characters are masked on screen, while text() still returns them in
// the clear for refresh to compare. The fill is the same as that of LoginTextArea, so fields and
// code box match.
QLineEdit* lineField(const QString& name, const QString& placeholder, bool secure, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(40);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    QFont font = field->font();
    font.setPixelSize(14);
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: rgb(46,48,55); border: 1px solid %2;"
                                        " border-radius: 6px; padding: 0 8px; }")
                             .arg(css(ink()), css(OrbelSurface::fieldOutline(true))));
    return field;
}

// There is no default branch, so a compiler that checks switches can point here when a mode is
// added. A value outside the enumeration gives an empty name.
QString themeSymbol(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system:
        return QStringLiteral("circle.lefthalf.filled");
    case AppThemeMode::light:
        return QStringLiteral("sun.max.fill");
    case AppThemeMode::dark:
        return QStringLiteral("moon.fill");
    }
    return {};
}

// The application's icon, or the blue tile with a cart when it has none.
QPixmap appMarkPixmap()
{
    QPixmap pixmap(48, 48);
    // A new pixmap has undefined contents, and the clip below leaves the four corners untouched,
    // so they must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 48, 48), 12, 12);
    // Set before either drawing path, so an application icon with square corners is rounded to the
    // same 12 pixel radius as the fallback tile.
    p.setClipPath(clip);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        // An icon may hand back a pixmap smaller than the size asked for, so it is scaled to fill
        // the whole 48 by 48 tile.
        p.drawPixmap(0, 0, icon.pixmap(48, 48).scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return pixmap;
    }
    p.fillPath(clip, QColor::fromRgbF(0.18f, 0.42f, 0.92f));
    // The 22 pixel cart is centred in the 48 pixel tile: (48 - 22) / 2 = 13 on both axes.
    p.drawPixmap(13, 13, Icons::tinted(QStringLiteral("cart.fill"), 22, Qt::white));
    return pixmap;
}

} // namespace

// The controller is a child of the view and goes with it. It must exist before the form builders
// run, since they connect its slots to the fields and buttons they make.
LoginView::LoginView(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_controller(new LoginController(session, this))
    , m_imagePicker([](QWidget* owner) {
        // A cancelled dialog returns an empty string, which pickQRImage takes as nothing chosen.
        // In the last argument the words before the parentheses are what the user reads and the
        // patterns inside decide which files are offered.
        return QFileDialog::getOpenFileName(owner, QString(), QString(),
                                            QStringLiteral("Seleccione una captura del código QR de Acceso API móvil. "
                                                           "(*.png *.jpg *.jpeg *.heic *.webp *.tif *.tiff *.bmp *.gif)"));
    })
{
    setObjectName(QStringLiteral("loginView"));
    setMinimumSize(980, 640);
    // A QWidget subclass does not paint a style sheet background unless this attribute is set;
    // without it the canvas colour would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#loginView { background: %1; }").arg(css(canvas())));

    // It belongs to no layout and is put at the bottom of the stacking order, so the columns lie
    // over it.
    auto* fix = new LoginWindowFix(this);
    fix->lower();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* leftColumn = new QFrame(this);
    leftColumn->setObjectName(QStringLiteral("loginLeftColumn"));
    leftColumn->setAttribute(Qt::WA_StyledBackground);
    leftColumn->setStyleSheet(QStringLiteral("#loginLeftColumn { background: %1; }").arg(css(left())));
    auto* leftLayout = new QVBoxLayout(leftColumn);
    leftLayout->setContentsMargins(44, 40, 44, 40);
    leftLayout->addWidget(buildLeftPanel());

    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    // The palette function needs its namespace here because the local variable of the same name
    // hides it.
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(LoginPalette::divider())));

    auto* rightColumn = new QFrame(this);
    rightColumn->setObjectName(QStringLiteral("loginRightColumn"));
    rightColumn->setAttribute(Qt::WA_StyledBackground);
    rightColumn->setStyleSheet(QStringLiteral("#loginRightColumn { background: %1; }").arg(css(right())));
    auto* rightLayout = new QVBoxLayout(rightColumn);
    rightLayout->setContentsMargins(48, 0, 48, 0);
    // This gap and the one at the bottom are fixed, while the stretches beside them can shrink to
    // nothing, so a tall form still keeps 24 pixels from the window's edges.
    rightLayout->addSpacing(24);
    rightLayout->addStretch(1);
    m_forms = new QStackedWidget(rightColumn);
    m_forms->setObjectName(QStringLiteral("loginForms"));
    // In the narrowest window, 980 wide, an even split gives each column about 489 pixels, and 393
    // remain here after the two margins of 48. The cap therefore matters only in wider windows,
    // where it keeps the lines of text short.
    m_forms->setMaximumWidth(420);
    // The order of these three calls is a contract: refresh casts Step to the index, so connect is
    // 0, pairing 1 and credentials 2, and submitCurrentForm tests 0 and 2 directly. A new step
    // must take the same place in the enumeration and here.
    m_forms->addWidget(buildConnectForm());
    m_forms->addWidget(buildPairingForm());
    m_forms->addWidget(buildCredentialsForm());
    // Centred by stretches rather than an alignment, so the column gives the
    // forms the height their wrapped texts need at the width they get.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(m_forms);
    centred->addStretch(1);
    rightLayout->addLayout(centred);
    rightLayout->addStretch(1);
    rightLayout->addSpacing(24);

    // Equal stretch factors share out the width left over by the divider, which keeps its single
    // pixel.
    row->addWidget(leftColumn, 1);
    row->addWidget(divider);
    row->addWidget(rightColumn, 1);

    // The button floats over the columns and is in no layout; resizeEvent gives it its place and
    // keeps it on top.
    m_themeButton = new QToolButton(this);
    m_themeButton->setObjectName(QStringLiteral("themeButton"));
    m_themeButton->setAutoRaise(true);
    m_themeButton->setFixedSize(29, 29);
    m_themeButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 14px; }")
                                     .arg(css(card())));
    // The click only moves the shared appearance on. The icon and tooltip are redrawn when
    // modeChanged arrives, so a mode changed elsewhere in the application shows here as well.
    connect(m_themeButton, &QToolButton::clicked, this, [] { AppAppearance::shared().cycle(); });
    connect(&AppAppearance::shared(), &AppAppearance::modeChanged, this, &LoginView::refreshThemeButton);
    // The tooltip is made of translated texts, so a new language has to rebuild it even though the
    // mode is the same.
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &LoginView::refreshThemeButton);
    refreshThemeButton();

    // Return and keypad Enter submit the form that is shown, as its default
    // button would; the access-code box reports them itself.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt gives the main Return key and the keypad's Enter different key codes, so each needs a
        // shortcut of its own.
        auto* submit = new QShortcut(QKeySequence(key), this);
        // Limits the shortcut to moments when the focus is in this view or one of its children, so
        // Return pressed elsewhere in the application does not submit the sign-in.
        submit->setContext(Qt::WidgetWithChildrenShortcut);
        connect(submit, &QShortcut::activated, this, &LoginView::submitCurrentForm);
    }
    connect(m_codeArea, &LoginTextArea::submitRequested, this, &LoginView::submitCurrentForm);

    connect(m_controller, &LoginController::changed, this, &LoginView::refresh);
    // No signal has come yet, so this first call sets the texts, the visible parts and the enabled
    // buttons from the controller's starting state.
    refresh();
}

LoginView::~LoginView() = default;

// Nothing built here is kept in a member or touched by refresh, so the guide stays the same
// through all three steps. Its translated texts are read once, when the view is made.
QWidget* LoginView::buildLeftPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* markRow = new QHBoxLayout;
    markRow->setSpacing(12);
    auto* mark = new QLabel(panel);
    mark->setObjectName(QStringLiteral("appMark"));
    mark->setFixedSize(48, 48);
    mark->setPixmap(appMarkPixmap());
    markRow->addWidget(mark);
    markRow->addWidget(text(QStringLiteral("OrbelPos"), 28, QFont::DemiBold, ink(), panel));
    markRow->addStretch(1);
    layout->addLayout(markRow);
    layout->addSpacing(36);

    auto* title = text(L10n::t(QStringLiteral("login.connectTitle")), 34, QFont::Bold, ink(), panel);
    title->setObjectName(QStringLiteral("loginTitle"));
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(text(L10n::t(QStringLiteral("login.connectLead")), 14, QFont::Normal, muted(), panel));
    layout->addSpacing(28);

    layout->addWidget(buildGuideRow(1, L10n::t(QStringLiteral("login.step1t")), L10n::t(QStringLiteral("login.step1s")),
                                    GuideArt::account));
    layout->addSpacing(12);
    layout->addWidget(buildGuideRow(2, L10n::t(QStringLiteral("login.step2t")), L10n::t(QStringLiteral("login.step2s")),
                                    GuideArt::api));
    layout->addSpacing(12);
    layout->addWidget(buildGuideRow(3, L10n::t(QStringLiteral("login.step3t")), L10n::t(QStringLiteral("login.step3s")),
                                    GuideArt::copy));
    layout->addStretch(1);

    auto* secure = new QHBoxLayout;
    secure->setSpacing(8);
    auto* shield = new QLabel(panel);
    shield->setPixmap(Icons::tinted(QStringLiteral("lock.shield"), 13, muted()));
    secure->addWidget(shield);
    QLabel* note = text(L10n::t(QStringLiteral("login.secure")), 13, QFont::Normal, muted(), panel);
    note->setObjectName(QStringLiteral("secureNote"));
    // One short line: wrapping let the stretch beside it squeeze it onto two.
    note->setWordWrap(false);
    secure->addWidget(note);
    secure->addStretch(1);
    layout->addLayout(secure);
    return panel;
}

// The number is both the figure in the disc and the end of the card's object name: 2 gives
// guideRow2, which its style rule matches. Each row therefore needs a number of its own.
QWidget* LoginView::buildGuideRow(int number, const QString& title, const QString& subtitle, GuideArt art)
{
    auto* card = cardFrame(QStringLiteral("guideRow%1").arg(number), 14, true, this);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(16);

    auto* disc = new QLabel(QString::number(number), card);
    // The radius of 14 in the style below is half of this side, which makes the disc a full
    // circle; change the two together.
    disc->setFixedSize(28, 28);
    disc->setAlignment(Qt::AlignCenter);
    disc->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 14px; font-size: 15px;"
                                       " font-weight: bold;")
                            .arg(css(stepDisc())));
    row->addWidget(disc);
    row->addWidget(new GuideThumb(art, card));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(title, 15, QFont::DemiBold, ink(), card));
    texts->addWidget(text(subtitle, 12, QFont::Normal, muted(), card));
    // The texts take all the width that the disc and the picture leave, and wrap inside it.
    row->addLayout(texts, 1);
    return card;
}

// The label starts empty and explicitly hidden, so it does not appear with its form before there
// is something to say; whoever sets its text must show it too. It is created as a child of the
// view and moves to the form when added to the form's layout.
QLabel* LoginView::messageLabel(const QString& name)
{
    auto* label = text(QString(), 13, QFont::Normal, errorRed(), this);
    label->setObjectName(name);
    ReadingDirection::keepLeading(label);
    label->hide();
    return label;
}

// Offers two ways to the same end: an image goes through pickQRImage and a typed or pasted code
// through applyAccessPayload. Errors from either come back as the controller's status message,
// shown under the code box by refresh.
QWidget* LoginView::buildConnectForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("connectForm"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(text(L10n::t(QStringLiteral("login.macTitle")), 32, QFont::Bold, ink(), form));
    auto* lead = text(L10n::t(QStringLiteral("login.macLead")), 14, QFont::Normal, muted(), form);
    lead->setObjectName(QStringLiteral("connectLead"));
    header->addWidget(lead);
    header->addSpacing(8);
    layout->addLayout(header);

    // The symbol and the word are laid out by the button's own row, centred
    // together: the style sheet's drawing puts the symbol mid-button, away
    // from its word, when the row runs right to left.
    auto* qr = new QPushButton(form);
    qr->setObjectName(QStringLiteral("pickQRButton"));
    // The button has no text of its own, only labels laid over it, so a screen reader needs the
    // name set here.
    qr->setAccessibleName(L10n::t(QStringLiteral("login.pickQR")));
    qr->setCursor(Qt::PointingHandCursor);
    qr->setMinimumHeight(46);
    qr->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }")
                          .arg(css(buttonFill())));
    auto* qrRow = new QHBoxLayout(qr);
    qrRow->setContentsMargins(13, 0, 13, 0);
    qrRow->setSpacing(8);
    auto* qrSymbol = new QLabel(qr);
    qrSymbol->setPixmap(Icons::tinted(QStringLiteral("qrcode.viewfinder"), 16, ink(), devicePixelRatioF()));
    auto* qrWord = text(L10n::t(QStringLiteral("login.pickQR")), 14, QFont::Medium, ink(), qr);
    qrWord->setObjectName(QStringLiteral("pickQRLabel"));
    qrWord->setWordWrap(false);
    // The symbol and the word lie on top of the button; letting the mouse through makes the whole
    // surface behave as one button.
    for (QLabel* part : {qrSymbol, qrWord})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    qrRow->addStretch(1);
    qrRow->addWidget(qrSymbol);
    qrRow->addWidget(qrWord);
    qrRow->addStretch(1);
    connect(qr, &QPushButton::clicked, this, &LoginView::pickQRImage);
    layout->addWidget(qr);

    auto* separator = new QHBoxLayout;
    separator->setSpacing(12);
    separator->setContentsMargins(0, 4, 0, 4);
    // Makes a new rule on each call: one on either side of the separator's words and one above the
    // linked-access link.
    const auto line = [form] {
        auto* l = new QFrame(form);
        l->setFixedHeight(1);
        l->setAttribute(Qt::WA_StyledBackground);
        l->setStyleSheet(QStringLiteral("background: %1;").arg(css(stroke())));
        return l;
    };
    separator->addWidget(line(), 1);
    auto* orCode = text(L10n::t(QStringLiteral("login.orCode")), 12, QFont::Normal, muted(), form);
    orCode->setWordWrap(false);
    separator->addWidget(orCode);
    separator->addWidget(line(), 1);
    layout->addLayout(separator);

    m_codeArea = new LoginTextArea(L10n::t(QStringLiteral("login.codePh")), true, form);
    m_codeArea->setObjectName(QStringLiteral("accessCodeArea"));
    m_codeArea->setFixedHeight(110);
    // textEdited is not sent while setBoundText pushes a text in, so a refresh does not come back
    // to the controller as if the user had typed it.
    connect(m_codeArea, &LoginTextArea::textEdited, m_controller, &LoginController::setAccessCode);
    layout->addWidget(m_codeArea);

    m_connectMessage = messageLabel(QStringLiteral("connectMessage"));
    layout->addWidget(m_connectMessage);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_connectContinue = primaryButton(L10n::t(QStringLiteral("login.continue")), form);
    m_connectContinue->setObjectName(QStringLiteral("connectContinue"));
    // The code is taken from the controller and not from the box, because each edit has already
    // been passed on through setAccessCode. A code the controller holds but the focused box does
    // not show is thus the one used.
    connect(m_connectContinue, &QPushButton::clicked, this,
            [this] { m_controller->applyAccessPayload(m_controller->accessCode()); });
    actions->addWidget(m_connectContinue);
    layout->addLayout(actions);

    // The rule and the link share one widget so that refresh can show or hide both, with the space
    // above them, in a single call.
    m_linkedBlock = new QWidget(form);
    m_linkedBlock->setObjectName(QStringLiteral("linkedBlock"));
    auto* linked = new QVBoxLayout(m_linkedBlock);
    linked->setContentsMargins(0, 12, 0, 0);
    linked->setSpacing(10);
    // Made as a child of the form, the rule is handed over to the linked block by this layout and
    // so disappears along with it.
    linked->addWidget(line());
    auto* useLinked = linkButton(L10n::t(QStringLiteral("login.useLinked")), muted(), m_linkedBlock);
    useLinked->setObjectName(QStringLiteral("useLinkedButton"));
    connect(useLinked, &QPushButton::clicked, m_controller, &LoginController::useLinked);
    linked->addWidget(useLinked);
    layout->addWidget(m_linkedBlock);
    return form;
}

// This form has no button to go on, only one to cancel: the screen leaves it when the controller
// changes its step. For that reason submitCurrentForm does nothing while it is shown.
QWidget* LoginView::buildPairingForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("pairingForm"));
    // The screen itself takes the focus when it opens (see refresh), so the
    // focus left by the access code does not fall on Cancelar.
    form->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(text(L10n::t(QStringLiteral("login.confirmTitle")), 32, QFont::Bold, ink(), form));
    layout->addWidget(text(L10n::t(QStringLiteral("login.confirmLead")), 14, QFont::Normal, muted(), form));

    auto* codeCard = cardFrame(QStringLiteral("pairingCodeCard"), 12, true, form);
    auto* codeLayout = new QVBoxLayout(codeCard);
    codeLayout->setContentsMargins(0, 22, 0, 22);
    m_pairingCodeLabel = new QLabel(codeCard);
    m_pairingCodeLabel->setObjectName(QStringLiteral("pairingCodeLabel"));
    m_pairingCodeLabel->setAlignment(Qt::AlignCenter);
    // In a fixed-width font every digit takes the same room, which makes the code easier to
    // compare with another screen. Size and weight are set on the font, and the style sheet below
    // adds only the colour.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(36);
    mono.setWeight(QFont::DemiBold);
    m_pairingCodeLabel->setFont(mono);
    m_pairingCodeLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(ink())));
    // Lets the user mark the code with the mouse to copy it; a plain label would not allow that.
    m_pairingCodeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeLayout->addWidget(m_pairingCodeLabel);
    layout->addWidget(codeCard);

    auto* waitCard = cardFrame(QStringLiteral("pairingWaitCard"), 12, true, form);
    auto* waitRow = new QHBoxLayout(waitCard);
    waitRow->setContentsMargins(16, 14, 16, 14);
    waitRow->setSpacing(12);
    waitRow->addWidget(new LoginWaitDots(waitCard));
    // Left empty here: refresh writes the controller's pairing information into it, or the general
    // waiting text when there is none.
    m_pairingInfoLabel = text(QString(), 13, QFont::Medium, muted(), waitCard);
    m_pairingInfoLabel->setObjectName(QStringLiteral("pairingInfoLabel"));
    waitRow->addWidget(m_pairingInfoLabel, 1);
    layout->addWidget(waitCard);

    m_pairingMessage = messageLabel(QStringLiteral("pairingMessage"));
    layout->addWidget(m_pairingMessage);

    m_pairingCancel = ghostButton(L10n::t(QStringLiteral("login.cancel")), form);
    m_pairingCancel->setObjectName(QStringLiteral("pairingCancel"));
    // Live while the start request runs too: a server that never finishes
    // its reply must not hold the screen.
    connect(m_pairingCancel, &QPushButton::clicked, this, [this] { m_controller->cancelPairing(); });
    // The alignment keeps the button at its natural width; without it the column would stretch it
    // across the form.
    layout->addWidget(m_pairingCancel, 0, Qt::AlignLeft);
    return form;
}

// The two error labels have different sources, the controller's status message and the session's
// own error, so both can be visible at once. The chip, the server line, the fingerprint link and
// the spinner are likewise switched by refresh, each on its own condition.
QWidget* LoginView::buildCredentialsForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("credentialsForm"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(text(L10n::t(QStringLiteral("login.signIn")), 32, QFont::Bold, ink(), form));
    layout->addWidget(text(L10n::t(QStringLiteral("login.linkedLead")), 14, QFont::Normal, muted(), form));

    m_linkedChip = cardFrame(QStringLiteral("linkedChip"), 10, false, form);
    auto* chip = new QHBoxLayout(m_linkedChip);
    chip->setContentsMargins(12, 12, 12, 12);
    auto* check = new QLabel(m_linkedChip);
    check->setPixmap(Icons::tinted(QStringLiteral("checkmark.circle.fill"), 14, checkGreen()));
    chip->addWidget(check);
    chip->addWidget(text(L10n::t(QStringLiteral("login.linked")), 13, QFont::Normal, ink(), m_linkedChip));
    chip->addStretch(1);
    auto* rebind = linkButton(L10n::t(QStringLiteral("login.rebind")), linkBlue(), m_linkedChip);
    rebind->setObjectName(QStringLiteral("rebindButton"));
    connect(rebind, &QPushButton::clicked, m_controller, &LoginController::rebind);
    chip->addWidget(rebind);
    layout->addWidget(m_linkedChip);

    m_serverLabel = text(QString(), 12, QFont::Normal, muted(), form);
    m_serverLabel->setObjectName(QStringLiteral("serverLabel"));
    // The address and the user name are Latin text: on the form's reading
    // side in Arabic too, with its title and fields.
    ReadingDirection::keepLeading(m_serverLabel);
    layout->addWidget(m_serverLabel);

    m_usernameField = lineField(QStringLiteral("usernameField"), L10n::t(QStringLiteral("login.user")), false, form);
    ReadingDirection::keepLeading(m_usernameField);
    // textEdited reports only what the user types, not a setText from the program, so the values
    // that refresh writes do not loop back into the controller. textChanged would report both.
    connect(m_usernameField, &QLineEdit::textEdited, m_controller, &LoginController::setUsername);
    layout->addWidget(m_usernameField);
    m_passwordField = lineField(QStringLiteral("passwordField"), L10n::t(QStringLiteral("login.pass")), true, form);
    ReadingDirection::keepLeading(m_passwordField);
    connect(m_passwordField, &QLineEdit::textEdited, m_controller, &LoginController::setPassword);
    layout->addWidget(m_passwordField);

    m_credentialsMessage = messageLabel(QStringLiteral("credentialsMessage"));
    layout->addWidget(m_credentialsMessage);
    m_sessionError = messageLabel(QStringLiteral("sessionErrorLabel"));
    layout->addWidget(m_sessionError);
    // Work the previous session left unsent stays in its own store: said
    // before a sign-in moves to another one.
    const qint64 unsent = AppDatabase::shared().pendingOutboxCount();
    // The count is read once, while the form is being built, so the note does not follow later
    // changes in the store.
    if (unsent > 0) {
        // The scope identifier is split at the bar and its second part is shown as the user name:
        // "a|b|c" gives "b". If there is no second part the name is empty.
        const QString previousUser = AppDatabase::shared().activeScopeID().section(QLatin1Char('|'), 1, 1);
        QLabel* note = messageLabel(QStringLiteral("previousUnsentNote"));
        note->setText(L10n::count(QStringLiteral("login.previousUnsent"), unsent).arg(previousUser));
        // messageLabel returns its labels hidden and refresh does not know this one, so it has to
        // be shown here and then stays for the life of the form.
        note->setVisible(true);
        layout->addWidget(note);
    }

    auto* actions = new QHBoxLayout;
    m_touchIdButton = linkButton(QStringLiteral("Huella digital"), linkBlue(), form);
    m_touchIdButton->setObjectName(QStringLiteral("touchIdButton"));
    // The call returns a QCoro task that is dropped on purpose: such a task starts at once and
    // runs on without its handle, and the outcome reaches the screen through changed. The pairing
    // form's cancel button works in the same way.
    connect(m_touchIdButton, &QPushButton::clicked, this,
            [this] { m_controller->authenticateWithBiometrics(); });
    actions->addWidget(m_touchIdButton);
    actions->addStretch(1);
    m_spinner = new QProgressBar(form);
    m_spinner->setObjectName(QStringLiteral("signInSpinner"));
    // An empty range puts the bar in its busy state, moving without showing progress, since a
    // sign-in has no measurable share done.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 6);
    actions->addWidget(m_spinner);
    m_credentialsContinue = primaryButton(L10n::t(QStringLiteral("login.continue")), form);
    m_credentialsContinue->setObjectName(QStringLiteral("credentialsContinue"));
    // Nothing is passed along: performLogin works from the user name and password that the two
    // fields have already handed to the controller.
    connect(m_credentialsContinue, &QPushButton::clicked, m_controller, &LoginController::performLogin);
    actions->addWidget(m_credentialsContinue);
    layout->addLayout(actions);
    return form;
}

// Goes through the visible form's own button, so Return follows the same path and the same enabled
// rule as a click. A disabled button, or the pairing form at index 1, makes the key do nothing.
void LoginView::submitCurrentForm()
{
    if (m_forms->currentIndex() == 0 && m_connectContinue->isEnabled())
        m_connectContinue->click();
    else if (m_forms->currentIndex() == 2 && m_credentialsContinue->isEnabled())
        m_credentialsContinue->click();
}

// Both a missing picker function and a cancelled dialog end as an empty path, and the controller
// is then left alone, so an earlier message or code stays as it was.
void LoginView::pickQRImage()
{
    const QString path = m_imagePicker ? m_imagePicker(this) : QString();
    if (path.isEmpty())
        return;
    m_controller->applyQRImageFile(path);
}

// Writes the state of all three forms on each changed signal, including the two not on view, so a
// form is up to date when its step comes. It can be run any number of times: the texts it writes
// do not count as user edits and so cause no further signal.
void LoginView::refresh()
{
    const LoginController& c = *m_controller;
    // Kept from before the switch, so the focus is moved only when the step really changes and not
    // on every keystroke that leads here.
    const int before = m_forms->currentIndex();
    m_forms->setCurrentIndex(int(c.step()));
    // The code field that held the focus is gone; Qt would hand it to the
    // next button, Cancelar, where a second Return would end the pairing.
    if (before != m_forms->currentIndex() && c.step() == LoginController::Step::pairing
        && (!focusWidget() || focusWidget() == m_pairingCancel))
        m_forms->currentWidget()->setFocus(Qt::OtherFocusReason);
    // focusAccessCode returns at once unless the new step is connect, so this takes effect when
    // the screen comes back to the access code.
    if (before != m_forms->currentIndex())
        focusAccessCode();
    // There is one status message for the whole screen; it is put into a label on each form, and
    // the user sees the one on the form in front.
    const QString message = c.statusMessageText();

    // A box that has the focus ignores this, so the caret does not jump while the user types.
    m_codeArea->setBoundText(c.accessCode());
    m_connectMessage->setText(message);
    m_connectMessage->setVisible(!message.isEmpty());
    m_connectContinue->setEnabled(c.canSubmitAccessCode());
    // The same condition also shows the chip on the credentials form, so the way to the linked
    // access and the way to link again appear and vanish together.
    m_linkedBlock->setVisible(c.isLinked());

    m_pairingCodeLabel->setText(c.formattedPairingDigits());
    m_pairingInfoLabel->setText(c.pairingInfo().value_or(L10n::t(QStringLiteral("login.waiting"))));
    m_pairingMessage->setText(message);
    m_pairingMessage->setVisible(!message.isEmpty());

    m_linkedChip->setVisible(c.isLinked());
    const QString host = c.serverHost();
    m_serverLabel->setText(host);
    m_serverLabel->setVisible(!host.isEmpty());
    // Fields take the screen's text only while the user is not typing in them.
    if (!m_usernameField->hasFocus() && m_usernameField->text() != c.username())
        m_usernameField->setText(c.username());
    if (!m_passwordField->hasFocus() && m_passwordField->text() != c.password())
        m_passwordField->setText(c.password());
    m_credentialsMessage->setText(message);
    m_credentialsMessage->setVisible(!message.isEmpty());
    const QString sessionError = c.sessionError();
    m_sessionError->setText(sessionError);
    m_sessionError->setVisible(!sessionError.isEmpty());
    m_touchIdButton->setVisible(c.biometricAvailable());
    // The view does not listen to the session itself, so the spinner starts and stops only when
    // the controller emits changed for a change in the session's loading state.
    m_spinner->setVisible(c.session().isLoading());
    m_credentialsContinue->setEnabled(c.canSubmitCredentials());
}

// Runs once at the start and then whenever the mode or the language changes; it reads the mode
// afresh and needs no argument.
void LoginView::refreshThemeButton()
{
    const QString symbol = themeSymbol(AppAppearance::shared().mode());
    // The symbol's name is also kept as a property, because the finished icon no longer tells
    // which symbol it was drawn from.
    m_themeButton->setProperty("symbol", symbol);
    m_themeButton->setIcon(QIcon(Icons::tinted(symbol, 13, muted())));
    // Says which theme is on, so a click that keeps the same colours (the
    // desktop's own theme is the next one) still shows what changed.
    const AppThemeMode mode = AppAppearance::shared().mode();
    // Whatever is neither light nor dark is named as the system theme.
    const QString name = L10n::t(mode == AppThemeMode::light  ? QStringLiteral("theme.light")
                                 : mode == AppThemeMode::dark ? QStringLiteral("theme.dark")
                                                              : QStringLiteral("theme.system"));
    m_themeButton->setToolTip(L10n::t(QStringLiteral("theme.label")) + QStringLiteral(": ") + name + QStringLiteral(" · ")
                              + L10n::t(QStringLiteral("theme.next")));
}

// Gives the keyboard to the code box, but only on the connect step and only if no other control of
// that form holds it. Called when the screen is shown and when the step changes.
void LoginView::focusAccessCode()
{
    if (m_controller->step() != LoginController::Step::connect)
        return;
    QWidget* const code = m_codeArea->editor();
    // Asks the window and not the application: a window remembers its focus widget while inactive,
    // whereas the application reports none when none of its windows is active.
    const QWidget* now = window()->focusWidget();
    // Focus on the QR button, for example, is the user's choice and stays there, while focus on
    // the theme button or on a control of another form is taken over.
    if (now && now != code && m_forms->currentWidget()->isAncestorOf(now))
        return;
    // Set even while the window is not yet active: the window manager's
    // activation then hands the keyboard to it.
    code->setFocus(Qt::OtherFocusReason);
}

// A spontaneous event comes from the window system, such as restoring a minimised window; the
// others come from the program showing the view. Both kinds put the focus right, but only the
// second calls appear.
void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done before appear, with the step as it stands; if appear then changes the step, refresh
    // looks after the focus.
    focusAccessCode();
    // A window restored from the dock is not the screen appearing anew: a
    // running pairing keeps its step and its poll.
    if (!event->spontaneous())
        m_controller->appear();
}

// The counterpart of showEvent, with the same test: minimising the window leaves a running poll
// alone, while hiding the view from the program calls disappear, which stops it. Both must keep
// the same condition, or appear and disappear would no longer pair up.
void LoginView::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        m_controller->disappear();
    QWidget::hideEvent(event);
}

// Places the theme button, which no layout does, 16 pixels from the top and from the side. Reading
// left to right in a window 980 wide, its left edge is at 980 - 16 - 29 = 935.
void LoginView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The top corner where reading ends: right in Spanish, left in Arabic.
    m_themeButton->move(isRightToLeft() ? 16 : width() - 16 - m_themeButton->width(), 16);
    // The button overlaps a column, so it is kept above its siblings to stay visible and
    // clickable.
    m_themeButton->raise();
}
