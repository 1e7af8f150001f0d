#pragma once

#include "VeskApp.h"

#include <QFont>
#include <QRectF>
#include <QWidget>

// The product's name: the display word in the app's colour, directly followed by
// "Vesk" in the primary text colour, both heavy, with the gold crown over the
// top-leading corner of "Vesk". Keeps its ideal size; reads to accessibility as
// the product name.
//
//     auto* mark = new VeskWordmark(VeskApp::pell, 18, header);
class VeskWordmark : public QWidget {
    Q_OBJECT
public:
    explicit VeskWordmark(VeskApp app, double size = 18, QWidget* parent = nullptr);

    VeskApp app() const { return m_app; }
    // The size in points (QWidget::size() is the widget's own size).
    double pointSize() const { return m_size; }

    // Where everything lies, in widget coordinates. The crown's frame reaches
    // 0.2 s above the padded row; the widget keeps that strip (crownOverhang) so
    // the crown is never clipped.
    struct Geometry {
        double crownOverhang = 0;  // strip above the padding that holds the crown's top
        double topPadding = 0;     // 0.22 s above the row
        QRectF prefixRect;         // the display word
        QRectF brandRect;          // "Vesk"
        QRectF crownFrame;         // 0.64 s by 0.64 s / 1.2, offset (0.02 s, -0.42 s) from brandRect's corner
        QSizeF size;               // the whole
    };
    static Geometry geometry(VeskApp app, double size, const QFont& font);
    Geometry geometry() const;

    // The heavy system font of size points.
    static QFont wordFont(double size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    VeskApp m_app;
    double m_size;
};
