#pragma once

#include <QWidget>

class QTextEdit;

// The release notes: plain, selectable text on a faint rounded field,
// scrolling once it is taller than 140 points.
class UpdateNotesBox : public QWidget {
    Q_OBJECT
public:
    explicit UpdateNotesBox(QWidget* parent = nullptr);

    void setNotes(const QString& notes);
    QString notes() const;
    QTextEdit* textView() const { return m_text; }
    // The most the text takes before it scrolls.
    static constexpr int maxTextHeight = 140;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();

    QTextEdit* m_text;
};
