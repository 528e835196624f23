// The screen atlas's fixture: the real window signed in to the development
// shop in one look (theme, language, window size), and the checks each
// picture of it must pass.
#pragma once

#include "support/FakeBackend.h"
#include "support/ScreenChecks.h"
#include "support/devserver/DevShop.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

class POSView;

class MainWindow;

namespace atlastest {

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::ScreenFinding;

struct Look
{
    const char* name;
    AppThemeMode mode;
    AppLang lang;
    QSize size;
};

// Collects the icon table's missing-symbol warnings while it lives.
class FallbackWatch
{
public:
    FallbackWatch() { s_previous = qInstallMessageHandler(&FallbackWatch::handle); }
    ~FallbackWatch() { qInstallMessageHandler(s_previous); }
    static QStringList warnings() { return s_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String(Icons::missingSymbolWarning)))
            s_warnings.append(text);
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_warnings;
};

// Texts of `root` as people read them: labels, buttons and fields, and the
// rows of its visible lists (drawn by delegates, so not widgets of their own).
QStringList shownTexts(QWidget* root);

// Amounts written otherwise than the program's one form: "$1,234.50",
// "-$5.00" in labels and lists, "3.50" (a point, no grouping) in the amount
// fields a person types into.
QStringList moneyFormsIn(QWidget* root);

// The counter screen the shell shows (a section switch builds a new one).
POSView* atlasShownCounter(QWidget& window);

class ScreenAtlasTest : public ::testing::TestWithParam<Look>
{
protected:
    void SetUp() override;
    void TearDown() override;

    void signIn();

    // Nothing asked of the server for a while and the event queue drained:
    // lists have arrived and been drawn.
    void settle();

    // The window shown at the look's size, the shell on it, the catalogue
    // downloaded and the year of sales that comes in behind it too: each
    // screen then shows the shop's data and nothing more is on its way.
    void showDownloadedShop(MainWindow& window);

    QString shotName(const QString& screen) const;

    // Judges and keeps one picture: `root` drawn at `offset` of `picture`.
    void judge(const QString& screen, QWidget* root, const QImage& picture, const QPoint& offset = {});

    enum class Popup { none, open };

    // The shown `T` under `root`: a screen rebuilt a moment ago leaves its
    // old widgets hidden among the children until they are deleted, and a
    // plain findChild may hand one of those.
    template <typename T>
    static T* shownChild(const QWidget* root, const QString& name = {})
    {
        const QList<T*> all = root->findChildren<T*>(name);
        const auto shown = std::find_if(all.cbegin(), all.cend(), [](const T* w) { return w->isVisible(); });
        return shown == all.cend() ? nullptr : *shown;
    }

    // A popup of `window` on screen (a select's list, a popover), or none.
    static QWidget* popupOf(const QWidget* window);

    // The reports section pictured with its first report's figures, not
    // its loading card, and those figures named in the look's language.
    void awaitReportFigures(const Look& look, QWidget* window);

    // A section pictured with its list's rows (the list `name`), not while
    // its first page loads.
    static void awaitListRows(QWidget* window, const QString& name);

    // The window and its open popups: contrast in each, popups and sheets
    // inside the window, sheets below the menu bar over the dimmed window.
    // With Popup::open a popup must be on screen, and the kept picture must
    // show it where the user sees it.
    void judgeWindow(const QString& screen, QWidget* window, Popup expect = Popup::none);

    // A window of its own (About, Help, the splash).
    void judgeAlone(const QString& screen, QWidget* widget);

    std::unique_ptr<FakeBackend> m_server;
    std::unique_ptr<DevShop> m_shop;
    QElapsedTimer m_quiet;
    // Every picture's contrast findings, reported together at the end.
    QList<ScreenFinding> m_contrast;
    // Texts left in Spanish in the English and Arabic pictures.
    QStringList m_spanish;
    // Every text the server sent: the shop's own data.
    QSet<QString> m_shopTexts;
    // Amounts not written in the program's one form.
    QStringList m_money;
    // Arabic labels that read left to right.
    QStringList m_leftToRight;
    // Empty Arabic fields whose caret sits away from their placeholder.
    QStringList m_caretAway;
    // Lists whose rows reach past their column, or scroll sideways.
    QList<ScreenFinding> m_sideways;
};

} // namespace atlastest
