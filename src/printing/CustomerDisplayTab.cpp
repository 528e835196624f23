/*
 * Builds a settings page for a customer display: a switch, a greeting field, an interval stepper
 * and a grid of advert files. The values live in m_settings; the controls write to it, and its
 * change signals bring the stored values back into the controls. pickAds() and the remove buttons
 * ask it to change the list of files, and adPathsChanged then runs rebuildGrid(), which builds a
 * cell for each path and has layOutGrid() place them. A resize of the grid runs layOutGrid()
 * again, and a palette change tints the labels marked secondaryText anew.
 */
#include "printing/CustomerDisplayTab.h"

#include "display/CustomerDisplayHost.h"
#include "display/CustomerDisplaySettings.h"
#include "printing/StationControls.h"
#include "ui/L10n.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

// Shared by the tabs and used up by the next pickAds(). Being optional, it tells no preset, which
// opens the file dialog, from an empty preset, which ends the pick with nothing added.
std::optional<QStringList> CustomerDisplayTab::s_nextPick;

namespace {

// layOutGrid() derives the number of columns from these two values.
constexpr int kCellMinWidth = 160;
constexpr int kGridSpacing = 12;

QFrame* panel(const QString& name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setObjectName(name);
    return frame;
}

// Secondary texts: the palette's text mixed 35 % towards its window, so
// they read in light and dark alike.
void tintSecondary(QWidget* label)
{
    // Reads the application's palette, not the label's own. That one already holds the mixed
    // colour, and mixing it again at each palette change would fade the text further.
    const QPalette base = QApplication::palette(label);
    const QColor text = base.color(QPalette::WindowText);
    const QColor window = base.color(QPalette::Window);
    // Black text on white gives 0 * 0.65 + 255 * 0.35 = 89.25, so 89; white on black gives 166.
    const auto mix = [](int a, int b) { return int(std::lround(a * 0.65 + b * 0.35)); };
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText,
                 QColor(mix(text.red(), window.red()), mix(text.green(), window.green()), mix(text.blue(), window.blue())));
    label->setPalette(pal);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // changeEvent() finds the labels by this property; one tinted without it would keep its old
    // colour after a palette change.
    label->setProperty("secondaryText", true);
    tintSecondary(label);
    return label;
}

bool isDark(const QWidget* widget)
{
    // Judges by the lightness of the window colour, so the answer follows the palette in use and
    // not a stored theme setting.
    return QApplication::palette(widget).color(QPalette::Window).lightnessF() < 0.5;
}

// A small heading with its symbol: "Saludo", "Cambio de anuncio".
QWidget* heading(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::icon(symbol).pixmap(14, 14));
    auto* label = new QLabel(text, row);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setProperty("secondaryText", true);
    tintSecondary(label);
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch();
    return row;
}

// The interval as whole seconds, the fraction dropped: 7.5 reads "7 s".
int wholeSeconds(double interval)
{
    // NaN and infinity fall back to 3, the stepper's lowest value.
    if (!std::isfinite(interval))
        return 3;
    // The clamp comes before the cast, because a double beyond the range of int has no defined
    // conversion. It does not apply the stepper's 3 to 30: a stored 45.2 gives 45.
    return int(std::trunc(std::clamp(interval, -1e6, 1e6)));
}

// A file's preview filling its box, cut at rounded corners; the placeholder
// (a film or photo symbol) until a preview arrives, and when none comes.
class AdPreview : public QWidget
{
public:
    AdPreview(bool video, QWidget* parent)
        : QWidget(parent)
        , m_video(video)
    {
    }

    void setImage(const QImage& image)
    {
        // A null image brings back the placeholder, and hasPreview turns false with it.
        m_image = image;
        setProperty("hasPreview", !image.isNull());
        update();
    }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            // The image is scaled to cover the box and centred, and the clip cuts what sticks out.
            // A 400 x 400 image in a 200 x 110 box becomes 200 x 200 and starts at -45, losing 45
            // px at the top and at the bottom.
            const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                               size.height());
            painter.drawImage(target, m_image);
            return;
        }
        QColor fill = palette().color(QPalette::PlaceholderText);
        fill.setAlphaF(0.12f);
        painter.fillRect(rect(), fill);
        const QPixmap symbol = Icons::tinted(m_video ? QStringLiteral("film") : QStringLiteral("photo"), 28,
                                             palette().color(QPalette::PlaceholderText), devicePixelRatioF());
        // The pixmap is made for the screen's pixel ratio, so its raw size can be larger than the
        // space it takes; centring needs the logical size.
        const QSize logical = symbol.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(QPoint((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical),
                           symbol);
    }

private:
    bool m_video;
    QImage m_image;
};

} // namespace

// m_settings is a reference that the cards' handlers read for as long as the tab lives, so the
// settings must outlive the tab.
CustomerDisplayTab::CustomerDisplayTab(CustomerDisplaySettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("customerDisplayTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(14);
    // The braced list builds the cards from left to right. Equal stretch shares the width between
    // them, and top alignment keeps each at its own height.
    for (QWidget* card : {buildToggleTile(), buildWelcomeCard(), buildIntervalCard()})
        rowLayout->addWidget(card, 1, Qt::AlignTop);
    column->addWidget(row);
    column->addWidget(buildAdsCard());
    column->addStretch();
}

CustomerDisplayTab::~CustomerDisplayTab() = default;

void CustomerDisplayTab::setNextPick(const QStringList& files)
{
    s_nextPick = files;
}

QWidget* CustomerDisplayTab::buildToggleTile()
{
    QFrame* tile = panel(QStringLiteral("displayToggleTile"), this);
    auto* layout = new QVBoxLayout(tile);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(tile);
    icon->setPixmap(Icons::icon(QStringLiteral("tv.fill")).pixmap(18, 18));
    auto* box = new QCheckBox(L10n::t(QStringLiteral("cd.enable")), tile);
    box->setObjectName(QStringLiteral("displayEnabled"));
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    top->addWidget(icon);
    top->addWidget(box, 1);
    layout->addLayout(top);
    layout->addWidget(caption(L10n::t(QStringLiteral("cd.enableHint")), tile));
    // Set before the connection below, so building the tab does not write the setting back.
    box->setChecked(m_settings.enabled());
    connect(box, &QCheckBox::toggled, &m_settings, &CustomerDisplaySettings::setEnabled);
    // Closing the display window turns the setting off; the switch follows.
    connect(&m_settings, &CustomerDisplaySettings::enabledChanged, box, [this, box] {
        // Without the blocker, setChecked would emit toggled and call setEnabled again from inside
        // its own change signal.
        const QSignalBlocker block(box);
        box->setChecked(m_settings.enabled());
    });
    return tile;
}

QWidget* CustomerDisplayTab::buildWelcomeCard()
{
    QFrame* card = panel(QStringLiteral("displayWelcomeCard"), this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    layout->addWidget(heading(QStringLiteral("hand.wave.fill"), L10n::t(QStringLiteral("cd.welcome")), card));
    auto* field = new QLineEdit(card);
    field->setObjectName(QStringLiteral("displayWelcome"));
    field->setPlaceholderText(L10n::t(QStringLiteral("cd.welcomeHint")));
    field->setText(m_settings.welcome());
    layout->addWidget(field);
    layout->addWidget(caption(L10n::t(QStringLiteral("cd.welcomeNote")), card));
    // textEdited fires for typing but not for setText, so a text coming from the settings is not
    // sent back to them.
    connect(field, &QLineEdit::textEdited, &m_settings, &CustomerDisplaySettings::setWelcome);
    connect(&m_settings, &CustomerDisplaySettings::welcomeChanged, field, [this, field] {
        // While the user types, the field can already hold the stored text; setting it again would
        // move the cursor to the end.
        if (field->text() != m_settings.welcome())
            field->setText(m_settings.welcome());
    });
    return card;
}

QWidget* CustomerDisplayTab::buildIntervalCard()
{
    QFrame* card = panel(QStringLiteral("displayIntervalCard"), this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    layout->addWidget(heading(QStringLiteral("timer"), L10n::t(QStringLiteral("cd.interval")), card));
    // Shows the stored value (a stored 7.5 reads "7 s") without writing it back.
    auto* stepper = new StationControls::Stepper(
        QStringLiteral("displayInterval"), 3, 30, [this] { return wholeSeconds(m_settings.interval()); },
        [this](int value) { m_settings.setInterval(value); }, L10n::t(QStringLiteral("cd.seconds")), card);
    connect(&m_settings, &CustomerDisplaySettings::intervalChanged, stepper, &StationControls::Stepper::refresh);
    layout->addWidget(stepper, 0, Qt::AlignLeading);
    return card;
}

QWidget* CustomerDisplayTab::buildAdsCard()
{
    QFrame* card = panel(QStringLiteral("displayAdsCard"), this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(L10n::t(QStringLiteral("cd.ads")), card);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch();
    auto* copying = caption(L10n::t(QStringLiteral("cd.copying")), card);
    copying->setObjectName(QStringLiteral("adsCopying"));
    copying->setWordWrap(false);
    copying->setVisible(m_settings.copying());
    connect(&m_settings, &CustomerDisplaySettings::copyingChanged, copying,
            [this, copying] { copying->setVisible(m_settings.copying()); });
    header->addWidget(copying);
    auto* add = new QPushButton(Icons::tinted(QStringLiteral("plus"), 12, Qt::white, devicePixelRatioF()),
                                L10n::t(QStringLiteral("cd.add")), card);
    add->setObjectName(QStringLiteral("addAdsButton"));
    add->setCursor(Qt::PointingHandCursor);
    const QColor accent = OrbelSurface::accent();
    // By type, not by name: a name would outrank the one disabled rule.
    add->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: 600; background: %1; border: none;"
                                      " border-radius: 8px; padding: 7px 12px; }")
                           .arg(accent.name())
                       + disabledButtonRule(OrbelSurface::isDark(card)));
    connect(add, &QPushButton::clicked, this, &CustomerDisplayTab::pickAds);
    connect(&m_settings, &CustomerDisplaySettings::copyingChanged, add,
            [this, add] { add->setEnabled(!m_settings.copying()); });
    header->addWidget(add);
    auto* show = StationControls::action(QStringLiteral("showDisplayButton"), L10n::t(QStringLiteral("cd.showNow")), card);
    // Read once here, because the signal below reports only later changes.
    show->setEnabled(m_settings.enabled());
    connect(show, &QPushButton::clicked, this, [] { CustomerDisplayHost::shared().open(); });
    connect(&m_settings, &CustomerDisplaySettings::enabledChanged, show,
            [this, show] { show->setEnabled(m_settings.enabled()); });
    header->addWidget(show);
    layout->addLayout(header);

    layout->addWidget(caption(L10n::t(QStringLiteral("cd.adsNote")),
                              card));

    auto* advice = new QFrame(card);
    advice->setObjectName(QStringLiteral("adsAdvice"));
    // A child widget leaves its background unpainted by default, so the role below shows only with
    // this on.
    advice->setAutoFillBackground(true);
    advice->setBackgroundRole(QPalette::AlternateBase);
    auto* adviceLayout = new QVBoxLayout(advice);
    adviceLayout->setContentsMargins(12, 12, 12, 12);
    adviceLayout->setSpacing(6);
    QLabel* adviceTitle = caption(L10n::t(QStringLiteral("cd.size")), advice);
    QFont bold = adviceTitle->font();
    bold.setBold(true);
    adviceTitle->setFont(bold);
    adviceLayout->addWidget(adviceTitle);
    adviceLayout->addWidget(caption(L10n::t(QStringLiteral("cd.sizeNote")),
                                    advice));
    adviceLayout->addWidget(caption(L10n::t(QStringLiteral("cd.saleNote")),
                                    advice));
    layout->addWidget(advice);

    auto* empty = new QFrame(card);
    empty->setObjectName(QStringLiteral("adsEmpty"));
    empty->setAutoFillBackground(true);
    empty->setBackgroundRole(QPalette::AlternateBase);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    emptyLayout->addWidget(caption(L10n::t(QStringLiteral("cd.empty")), empty));
    // Kept as a member because rebuildGrid() shows either this notice or the grid, depending on
    // whether there are files.
    m_empty = empty;
    layout->addWidget(empty);

    m_grid = new QWidget(card);
    m_grid->setObjectName(QStringLiteral("adsGrid"));
    // The number of columns follows the grid's own width.
    m_grid->installEventFilter(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(kGridSpacing);
    layout->addWidget(m_grid);

    connect(&m_settings, &CustomerDisplaySettings::adPathsChanged, this, &CustomerDisplayTab::rebuildGrid);
    // Runs last, because it needs m_empty, m_grid and m_gridLayout; the connection above covers
    // later changes only.
    rebuildGrid();
    return card;
}

QWidget* CustomerDisplayTab::buildCell(const QString& path)
{
    const bool video = CustomerDisplaySettings::isVideo(path);
    auto* cell = new QWidget(m_grid);
    cell->setObjectName(QStringLiteral("adCell"));
    cell->setProperty("adPath", path);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* preview = new AdPreview(video, cell);
    preview->setObjectName(QStringLiteral("adPreview"));
    preview->setFixedHeight(110);
    layout->addWidget(preview);
    if (video) {
        auto* badge = new QLabel(L10n::t(QStringLiteral("cd.video")), preview);
        badge->setObjectName(QStringLiteral("videoBadge"));
        badge->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,166); border-radius: 7px;"
                                            " padding: 3px 6px; font-size: 9px; font-weight: bold;"));
        // The badge lies in no layout, so it has to be sized and placed by hand.
        badge->adjustSize();
        badge->move(8, 8);
    }
    // The thumbnail arrives later, and the grid may have been rebuilt by then. With the preview as
    // context, the callback is dropped once the preview is gone, so the captured pointer is not
    // used after its deletion.
    QCoro::connect(CustomerDisplaySettings::thumbnail(path), preview,
                   [preview](const QImage& image) { preview->setImage(image); });

    auto* remove = new QPushButton(Icons::tinted(QStringLiteral("trash"), 12,
                                                 isDark(this) ? QColor(255, 128, 128) : QColor::fromRgbF(0.75f, 0.18f, 0.20f),
                                                 devicePixelRatioF()),
                                   L10n::t(QStringLiteral("cd.remove")), cell);
    remove->setObjectName(QStringLiteral("removeAdButton"));
    remove->setProperty("adPath", path);
    // The remove ink, lighter on dark backgrounds so that it stays readable.
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none;"
                                         " border-radius: 8px; padding: 7px; background: rgba(255,59,48,31); }")
                              .arg(isDark(this) ? QStringLiteral("rgb(255,128,128)") : QStringLiteral("rgb(180,40,45)")));
    connect(remove, &QPushButton::clicked, this, [this, path] { m_settings.removeAd(path); });
    layout->addWidget(remove);
    return cell;
}

void CustomerDisplayTab::rebuildGrid()
{
    for (QWidget* cell : std::as_const(m_cells))
        delete cell;
    m_cells.clear();
    // No layout has 0 columns, so this makes layOutGrid() place the new cells even if their number
    // and the column count match the old ones.
    m_columns = 0;
    const QStringList paths = m_settings.adPaths();
    m_empty->setVisible(paths.isEmpty());
    m_grid->setVisible(!paths.isEmpty());
    // The cells are all built anew, so each path asks for its thumbnail again even when a single
    // file was added.
    for (const QString& path : paths)
        m_cells.append(buildCell(path));
    layOutGrid();
}

void CustomerDisplayTab::layOutGrid()
{
    // Adaptive columns: as many cells of at least 160 px as the width allows.
    // The cells set no minimum width, so the grid never holds the tab wider.
    const int width = std::max(m_grid->width(), kCellMinWidth);
    // A row of n cells has n - 1 gaps, so one gap is added to the width before dividing. At 690
    // px, 702 / 172 gives 4 columns, which take 676 px; a fifth would need 848.
    const int columns = std::max(1, (width + kGridSpacing) / (kCellMinWidth + kGridSpacing));
    // A resize that leaves the column count as it was needs no new placing. The item count is
    // compared too, because freshly built cells are not in the layout yet.
    if (columns == m_columns && m_gridLayout->count() == m_cells.size())
        return;
    m_columns = columns;
    // Deletes the layout items, not the widgets, which stay children of m_grid and go back in
    // below.
    while (m_gridLayout->count() > 0)
        delete m_gridLayout->takeAt(0);
    // Fills row by row: with 3 columns the fifth cell, i = 4, goes to row 1, column 1.
    for (int i = 0; i < m_cells.size(); ++i)
        m_gridLayout->addWidget(m_cells.at(i), i / columns, i % columns);
    for (int c = 0; c < columns; ++c)
        m_gridLayout->setColumnStretch(c, 1);
}

void CustomerDisplayTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::ApplicationPaletteChange)
        return;
    // The tinted labels carry a text colour of their own, so they would not pick up the new one by
    // themselves.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("secondaryText").toBool())
            tintSecondary(label);
    }
}

bool CustomerDisplayTab::eventFilter(QObject* watched, QEvent* event)
{
    // The grid already has its new width when the resize event comes, so layOutGrid() can read it.
    if (watched == m_grid && event->type() == QEvent::Resize)
        layOutGrid();
    // Passing the event on lets the grid's own layout handle the resize too.
    return QWidget::eventFilter(watched, event);
}

void CustomerDisplayTab::pickAds()
{
    QStringList files;
    if (s_nextPick) {
        files = *s_nextPick;
        s_nextPick.reset();
    } else {
        QFileDialog dialog(window(), L10n::t(QStringLiteral("cd.pickTitle")));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, L10n::t(QStringLiteral("cd.pickAccept")));
        // The translated text must contain %1 to receive the patterns. Both letter cases are
        // listed, because name matching can be case-sensitive.
        dialog.setNameFilter(L10n::t(QStringLiteral("cd.pickFilter"))
                                 .arg(QStringLiteral("*.jpg *.jpeg *.png *.heic *.heif *.mp4 *.mov "
                                                     "*.JPG *.JPEG *.PNG *.HEIC *.HEIF *.MP4 *.MOV")));
        if (dialog.exec() != QDialog::Accepted)
            return;
        files = dialog.selectedFiles();
    }
    // Covers an empty preset as well as a dialog that returns no files.
    if (files.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    // Copies run off the main thread; the list follows adPaths when done.
    QCoro::connect(m_settings.addAds(urls), this, [](const QStringList&) {});
}
