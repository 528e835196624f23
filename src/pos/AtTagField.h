#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

// A multi-line field that suggests tags while the text ends in an "@"
// fragment; choosing one replaces the "@" and the fragment with the tag and
// a space. The text belongs to the caller (textChanged after every edit).
class AtTagField : public QWidget
{
    Q_OBJECT
public:
    explicit AtTagField(QWidget* parent = nullptr);

    // The fragment after the last "@", or none when there is no "@" or the
    // fragment holds a space or a comma.
    static std::optional<QString> currentAtQuery(const QString& text);
    // Tags containing the trimmed, lower-cased query (all when empty).
    static QStringList filtered(const QStringList& tags, const QString& query);
    // The text with the last "@" and its fragment replaced by `tag` + " ".
    static QString inserted(const QString& text, const QString& tag);

    QString text() const;
    void setText(const QString& text);
    void setTags(const QStringList& tags);
    void setPlaceholder(const QString& placeholder);
    QString placeholder() const { return m_placeholder; }
    // The suggestions shown now (at most 8; "Sin etiqueta" when none match).
    QStringList suggestions() const;
    bool panelVisible() const;
    void insert(const QString& tag);

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    void refreshPanel();

    QStringList m_tags;
    QString m_placeholder;
    QString m_query;
    QPlainTextEdit* m_editor = nullptr;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    QStringList m_shown;
};
