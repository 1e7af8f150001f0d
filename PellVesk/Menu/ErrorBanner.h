#pragma once

#include <QWidget>

class PlainButton;
class SelectableText;

// The manager's last failure, over as many lines as it needs and selectable,
// on an orange tint, with a button that dismisses it.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    // `width` is the banner's whole width; the message wraps within it.
    explicit ErrorBanner(int width, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

    PlainButton* dismissButton() const { return m_dismiss; }
    SelectableText* messageText() const { return m_text; }

signals:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SelectableText* m_text;
    PlainButton* m_dismiss;
};
