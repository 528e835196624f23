#pragma once

#include <QTextEdit>
#include <QWidget>

// The text view of the rich-text editor: rich text in, HTML out, and no
// resource (image, style sheet) ever fetched for what it shows.
class RichHTMLTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichHTMLTextView(QWidget* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// A formatted-text field: bold, italic, underline, bullets and alignment
// over a text view, holding one HTML document. setHtml() shows a value
// from outside (ignored while the user edits it); htmlChanged() reports
// every edit with the whole document.
class OrbelRichTextEditor : public QWidget
{
    Q_OBJECT
public:
    explicit OrbelRichTextEditor(QWidget* parent = nullptr);

    QString html() const { return m_lastHTML; }
    void setHtml(const QString& html);
    RichHTMLTextView* textView() const { return m_text; }

    // The commands of the toolbar, on this editor's text view.
    void applyBold();
    void applyItalic();
    void toggleUnderline();
    void insertBullet();
    void applyAlignment(Qt::Alignment alignment);

    // Whether a text goes through the HTML reader (it holds a tag).
    static bool looksLikeHTML(const QString& text);

Q_SIGNALS:
    void htmlChanged(const QString& html);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load(const QString& html);
    void exportHTML();
    void applyColors();

    RichHTMLTextView* m_text;
    QString m_lastHTML;
    bool m_loading = false;
    bool m_coloring = false;
    // The user changed the text since the view took the focus.
    bool m_editing = false;
};
