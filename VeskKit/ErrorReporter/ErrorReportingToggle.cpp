/*
 * A settings widget that puts a check box over a smaller, wrapped label. A user's click goes
 * straight to ErrorReporter::setEnabled through the toggled connection, while each change the
 * widget makes itself blocks that signal. refresh() rewrites both texts in the current kit
 * language and reloads the box from the stored setting. It runs at construction, at each show and
 * at each language change, so a setting changed elsewhere shows once the widget appears again. A
 * palette change only recolours the label.
 */
#include "ErrorReportingToggle.h"

#include "ErrorReporter.h"
#include "KitConfiguration.h"
#include "KitLanguage.h"
#include "VeskColor.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

ErrorReportingToggle::ErrorReportingToggle(QWidget* parent)
    : QWidget(parent)
    , m_box(new QCheckBox(this))
    , m_explanation(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_box);

    // The explanation lines up with the title, not with the box.
    QStyleOptionButton option;
    option.initFrom(m_box);
    // The left edge of the box's text area in the current style, so the label's left margin equals
    // the indicator's width plus its spacing.
    const int indent = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, m_box).left();
    m_explanation->setWordWrap(true);
    // Plain text, so the inserted host name is never read as markup.
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setContentsMargins(indent, 0, 0, 0);
    QFont small = m_explanation->font();
    // Scales the label's own point size, e.g. 10 pt becomes 9 pt.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_explanation->setFont(small);
    column->addWidget(m_explanation);

    // Any unblocked change writes the setting here: a click, or a caller that uses checkBox()
    // directly.
    connect(m_box, &QCheckBox::toggled, this, [](bool on) { ErrorReporter::setEnabled(on); });
    updateExplanationColour();
    refresh();
}

bool ErrorReportingToggle::reportsEnabled() const
{
    return m_box->isChecked();
}

void ErrorReportingToggle::setReportsEnabled(bool enabled)
{
    // With toggled blocked, the connection does not write the setting a second time. The explicit
    // call below writes it even when the box already showed that value.
    const QSignalBlocker quiet(m_box);
    m_box->setChecked(enabled);
    ErrorReporter::setEnabled(enabled);
}

QString ErrorReportingToggle::titleText()
{
    return kitText(QStringLiteral("Absturz- und Fehlerberichte an den Entwickler senden"),
                   QStringLiteral("Send crash and error reports to the developer"));
}

QString ErrorReportingToggle::explanationText()
{
    // The service of this build, not of a configuration with another server.
    const QString host = KitConfiguration::productionServer().host();
    // Built anew at each call, so the text follows the language of that moment.
    return kitText(QStringLiteral("Nach einem Absturz oder Fehler geht ein Bericht mit technischen Angaben "
                                  "(Aufrufkette, App- und Systemversion) an ")
                       + host + QStringLiteral(" – ohne deine Dokumente und ohne persönliche Daten."),
                   QStringLiteral("After a crash or error, a report with technical details "
                                  "(call stack, app and system version) goes to ")
                       + host + QStringLiteral(" – without your documents or personal data."));
}

void ErrorReportingToggle::refresh()
{
    m_box->setText(titleText());
    m_explanation->setText(explanationText());
    // Loading the stored value must not write it back through the toggled connection.
    const QSignalBlocker quiet(m_box);
    m_box->setChecked(ErrorReporter::isEnabled());
}

void ErrorReportingToggle::updateExplanationColour()
{
    QPalette explanationPalette = m_explanation->palette();
    explanationPalette.setColor(QPalette::WindowText, VeskColor::secondaryText(palette()));
    m_explanation->setPalette(explanationPalette);
}

void ErrorReportingToggle::showEvent(QShowEvent* event)
{
    // Runs before the base handler, so the widget appears with current texts and state.
    refresh();
    QWidget::showEvent(event);
}

void ErrorReportingToggle::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour comes from the widget's own palette, so it is derived again after every
    // palette change.
    if (event->type() == QEvent::PaletteChange)
        updateExplanationColour();
    else if (event->type() == QEvent::LanguageChange)
        refresh();
}
