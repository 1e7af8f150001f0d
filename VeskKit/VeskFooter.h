#pragma once

#include <QWidget>

class QLabel;

// The kit's brand footer: a gold hairline over a row with the gold crown, the
// slogan and the maker's copyright caption.
class VeskFooter : public QWidget {
    Q_OBJECT
public:
    explicit VeskFooter(QWidget* parent = nullptr);

    // "© " and the maker's company name.
    static QString copyrightText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateCaptionColour();

    QLabel* m_caption;
};
