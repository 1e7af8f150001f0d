#include "VeskFooter.h"

#include "KitLanguage.h"
#include "VeskColor.h"
#include "VeskCrown.h"
#include "VeskCrownView.h"
#include "VeskSloganLabel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QFont systemFontOfSize(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

VeskFooter::VeskFooter(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The hairline is painted into this strip by paintEvent.
    column->addSpacing(1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(8);

    auto* crown = new VeskCrownView(VeskCrown::Part::all, this);
    crown->setColor(VeskColor::veskGold());
    crown->setFixedSize(14, 12);  // 14 by 14 / 1.2 points, rounded to whole pixels
    row->addWidget(crown, 0, Qt::AlignVCenter);

    auto* slogan = new VeskSloganLabel(this);
    slogan->setFont(systemFontOfSize(11));
    slogan->setSecondary(true);
    row->addWidget(slogan, 0, Qt::AlignVCenter);

    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_caption = new QLabel(copyrightText(), this);
    m_caption->setFont(systemFontOfSize(10));
    row->addWidget(m_caption, 0, Qt::AlignVCenter);

    column->addLayout(row);
    changeEvent(nullptr);
}

QString VeskFooter::copyrightText()
{
    return kitText(QStringLiteral("© Quenlaris GmbH"), QStringLiteral("© Quenlaris GmbH"));
}

void VeskFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor gold = VeskColor::veskGold().resolve(this);
    gold.setAlphaF(0.6f);
    painter.fillRect(QRectF(0, 0, width(), 1), gold);
}

void VeskFooter::changeEvent(QEvent* event)
{
    if (event)
        QWidget::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        QPalette captionPalette = m_caption->palette();
        captionPalette.setColor(QPalette::WindowText, VeskColor::secondaryText(palette()));
        m_caption->setPalette(captionPalette);
    }
    if (event && event->type() == QEvent::LanguageChange)
        m_caption->setText(copyrightText());
}
