#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QPlainTextEdit;
class QStackedWidget;
class QStringListModel;
class RepairPopover;

// A multi-line note with tag suggestions: "@" and a word open a popover of
// the given tags containing that word (letter case ignored, accents count);
// clicking one puts it in place of the "@" word. Without tags the popover
// says there is no list and where to set one up. The popover never takes the
// keyboard. The caller owns the text: setText() shows it, textChanged()
// reports each edit.
class RepairTagField : public QWidget
{
    Q_OBJECT
public:
    RepairTagField(const QString& text, const QStringList& tags, const QString& placeholder, int minHeight,
                   QWidget* parent = nullptr);
    ~RepairTagField() override;

    static constexpr int maxRows = 20;
    // The popover's height when there is no list to search.
    static constexpr int noListHeight = 120;

    QString text() const;
    void setText(const QString& text);
    QStringList tags() const { return m_tags; }
    // Replaces the suggestions (a metadata refresh); an open list follows.
    void setTags(const QStringList& tags);
    QString query() const { return m_query; }
    bool suggestionsShown() const { return m_showSuggestions; }
    QStringList filtered() const { return filtered(m_tags, m_query); }
    // Puts `tag` in place of the last "@" and what follows it.
    void insert(const QString& tag);
    QPlainTextEdit* editor() const { return m_editor; }
    // Off, the field is a plain note in the same box: "@" opens nothing.
    void setSuggesting(bool suggesting) { m_suggesting = suggesting; }
    RepairPopover* popover() const { return m_popover; }

    // The word after the last "@", unless a space, comma or line feed follows it.
    static std::optional<QString> currentQuery(const QString& text);
    // The tags containing the trimmed query (case ignored, accents count), in order.
    static QStringList filtered(const QStringList& tags, const QString& query);
    // The text with the last "@" and what follows replaced by `tag` and a space.
    static QString inserted(const QString& text, const QString& tag);
    // The popover's height for `count` matches.
    static int popoverHeight(qsizetype count);

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edited();
    void showSuggestions(bool show);
    void refreshPopover();
    void placePlaceholder();

    QStringList m_tags;
    QString m_query;
    bool m_showSuggestions = false;
    bool m_suggesting = true;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    RepairPopover* m_popover = nullptr;
    QLabel* m_queryLabel = nullptr;
    QLabel* m_none = nullptr;
    QStackedWidget* m_pages = nullptr;
    QListView* m_list = nullptr;
    QStringListModel* m_model = nullptr;
};
