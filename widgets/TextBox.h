#pragma once

#include "RoundedPanel.h"

class AttachingTextEdit;

// A multi-line plain-text editor in a rounded box on the text background,
// outlined by a faint line; its placeholder shows while the text is empty
// (one blank hides it).
class TextBox : public RoundedPanel {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    AttachingTextEdit* editor() const { return m_editor; }
    void setPlaceholder(const QString& text);
    QString placeholder() const;
    // Whether the placeholder is what the box shows now.
    bool showsPlaceholder() const;
    // The height the box asks for (its minimum unless set).
    void setPreferredHeight(int height);
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColors();

    AttachingTextEdit* m_editor;
    bool m_applying = false;
    int m_preferredHeight = -1;
};
