/*
 * Lays out the update window's content in a fixed-width column and keeps it in step with
 * UpdateManager. The column holds a header with icon, headline and installed version, then the
 * release notes, download progress, two failure lines, the installing row, the automatic-check box
 * and a button row. refresh reads the manager's state, available release, swap failure, last check
 * and setting, and derives every text, visibility and default button from them. It runs at
 * construction, on each show and on four manager signals. Buttons call back into the manager, and
 * Return or Enter presses the visible default button.
 */
#include "UpdateView.h"

#include "ActionButton.h"
#include "BusyIndicator.h"
#include "CheckBox.h"
#include "IconLabel.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "ToneLabel.h"
#include "UpdateManager.h"
#include "UpdateNotesBox.h"
#include "UpdateWindow.h"
#include "VeskAppIcon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using PaletteStyle::TextStyle;
using Tone = PaletteStyle::Tone;

constexpr int windowWidth = 440;
constexpr int margin = 22;
// 440 - 2 * 22 = 396 pixels for the content.
constexpr int contentWidth = windowWidth - 2 * margin;
constexpr int iconSize = 44;
constexpr int headerSpacing = 12;
// The bar counts in thousandths, so a fraction of 0.4567 shows as 457 instead of being rounded to
// a whole percent.
constexpr int progressSteps = 1000;

// Builds an empty label; refresh fills in its text.
ToneLabel* label(TextStyle style, Tone tone, QFont::Weight weight = QFont::Normal)
{
    auto* text = new ToneLabel(QString(), tone);
    text->setFont(PaletteStyle::font(style, weight));
    return text;
}

}  // namespace

UpdateView::UpdateView(UpdateManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(&manager)
    , m_headline(label(TextStyle::Title3, Tone::Primary, QFont::DemiBold))
    , m_installed(label(TextStyle::Callout, Tone::Secondary))
    , m_notes(new UpdateNotesBox)
    , m_downloadRow(new QWidget)
    , m_downloadText(label(TextStyle::Body, Tone::Primary))
    , m_progress(new QProgressBar)
    , m_failure(new IconLabel(QStringLiteral("exclamationmark.triangle"), QString(), Tone::Orange,
                              PaletteStyle::pixelSize(TextStyle::Callout)))
    , m_swapFailure(new IconLabel(QStringLiteral("exclamationmark.triangle"), QString(), Tone::Orange,
                                  PaletteStyle::pixelSize(TextStyle::Callout)))
    , m_installingRow(new QWidget)
    , m_installingText(label(TextStyle::Body, Tone::Primary))
    , m_automatic(new CheckBox)
    , m_lastChecked(label(TextStyle::Caption, Tone::Secondary))
    , m_cancel(new ActionButton(QString(), ActionButton::Kind::Standard))
    , m_later(new ActionButton(QString(), ActionButton::Kind::Standard))
    , m_updateNow(new ActionButton(QString(), ActionButton::Kind::Prominent))
    , m_checkAgain(new ActionButton(QString(), ActionButton::Kind::Standard))
    , m_close(new ActionButton(QString(), ActionButton::Kind::Standard))
{
    setFixedWidth(windowWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    header->addWidget(new VeskAppIcon(iconSize), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Fixed widths: a wrapping label then knows its height exactly.
    for (ToneLabel* text : {m_headline, m_installed}) {
        text->setWordWrap(true);
        // 396 - 44 - 12 = 340 pixels, the room beside the icon.
        text->setFixedWidth(contentWidth - iconSize - headerSpacing);
        titles->addWidget(text);
    }
    header->addLayout(titles);
    column->addLayout(header);

    m_notes->setFixedWidth(contentWidth);
    column->addWidget(m_notes);

    auto* download = new QVBoxLayout(m_downloadRow);
    download->setContentsMargins(0, 0, 0, 0);
    download->setSpacing(6);
    download->addWidget(m_downloadText);
    m_progress->setRange(0, progressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    download->addWidget(m_progress);
    column->addWidget(m_downloadRow);

    m_failure->setFixedWidth(contentWidth);
    column->addWidget(m_failure);
    m_swapFailure->setFixedWidth(contentWidth);
    column->addWidget(m_swapFailure);

    auto* installing = new QHBoxLayout(m_installingRow);
    installing->setContentsMargins(0, 0, 0, 0);
    installing->setSpacing(8);
    installing->addWidget(new BusyIndicator(16), 0, Qt::AlignVCenter);
    m_installingText->setWordWrap(true);
    installing->addWidget(m_installingText, 1);
    column->addWidget(m_installingRow);

    m_automatic->setFont(PaletteStyle::font(TextStyle::Callout));
    column->addWidget(m_automatic);

    auto* buttons = new QHBoxLayout;
    // Two lines rather than a cut-off time when the buttons leave little room.
    m_lastChecked->setWordWrap(true);
    // It takes the room the buttons leave (the flexible space between them).
    buttons->addWidget(m_lastChecked, 1, Qt::AlignVCenter);
    // Keeps the buttons at the right edge when there is no date.
    buttons->addStretch(0);
    // All five buttons share the row, and refresh shows only the set that fits the state.
    for (ActionButton* button : {m_cancel, m_later, m_updateNow, m_checkAgain, m_close})
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    // The setting is written as soon as it is switched.
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        // Each handler skips the call when m_manager is null.
        if (m_manager)
            m_manager->setAutomaticChecks(on);
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->cancelDownload();
    });
    // Later and Close only close the window; neither changes the manager's state.
    connect(m_later, &QAbstractButton::clicked, this, [] { closeUpdateWindow(); });
    connect(m_close, &QAbstractButton::clicked, this, [] { closeUpdateWindow(); });
    connect(m_updateNow, &QAbstractButton::clicked, this, [this] {
        // The task holds its own QPointer copy and runs with the manager as context, so a manager
        // destroyed before the next event-loop turn never gets the call.
        if (QPointer<UpdateManager> manager = m_manager)
            startTask(manager, [manager] { return manager->install(); });
    });
    connect(m_checkAgain, &QAbstractButton::clicked, this, [this] {
        if (QPointer<UpdateManager> manager = m_manager)
            startTask(manager, [manager] { return manager->check(true); });
    });
    // These four signals cover everything refresh reads from the manager except appName and
    // currentLabel.
    for (auto signal : {&UpdateManager::stateChanged, &UpdateManager::availableChanged,
                        &UpdateManager::lastCheckChanged, &UpdateManager::automaticChecksChanged})
        connect(&manager, signal, this, &UpdateView::refresh);
    // The first refresh gives every label and button its text and visibility before the view is
    // shown.
    refresh();
}

void UpdateView::startTask(QObject* context, std::function<QCoro::Task<>()> operation)
{
    // A zero-delay single shot starts the coroutine from the event loop after the click handler
    // has returned. The Task it returns is not kept.
    QTimer::singleShot(0, context, [operation = std::move(operation)] { operation(); });
}

void UpdateView::showEvent(QShowEvent* event)
{
    // Each show refreshes as well, so texts that none of the connected signals announce, such as
    // the kitText wordings and the locale's date form, are rebuilt.
    refresh();
    QWidget::showEvent(event);
}

void UpdateView::refresh()
{
    if (!m_manager)
        return;
    const UpdateManager& manager = *m_manager;
    const UpdateState& state = manager.state();
    const std::optional<UpdateManifest>& release = manager.available();
    const QString app = manager.appName();
    using Case = UpdateState::Case;

    // A known release takes precedence over any state. While downloading or after a failed
    // install, the headline still names the release.
    if (release)
        m_headline->setText(UpdateManager::availableText(app, release->label()));
    else if (state.is(Case::upToDate))
        m_headline->setText(UpdateManager::upToDateText(app));
    else if (state.is(Case::checking))
        m_headline->setText(kitText(QStringLiteral("Suche nach Updates …"), QStringLiteral("Checking for updates …")));
    else
        m_headline->setText(app);
    m_installed->setText(UpdateManager::installedText(manager.currentLabel()));

    // For a release with empty notes the box is hidden and keeps whatever text it held before.
    const bool showNotes = release && !release->notes.isEmpty();
    if (showNotes)
        m_notes->setNotes(release->notes);
    m_notes->setVisible(showNotes);

    m_downloadText->setText(kitText(QStringLiteral("Wird geladen …"), QStringLiteral("Downloading …")));
    // fraction is 0 outside downloading, so the bar resets there; a fraction of 0.25 shows as 250
    // of 1000.
    m_progress->setValue(qRound(state.fraction() * progressSteps));
    m_downloadRow->setVisible(state.is(Case::downloading));
    m_failure->setText(state.text());
    m_failure->setVisible(state.is(Case::failed));
    m_swapFailure->setText(manager.swapFailure());
    m_swapFailure->setVisible(!manager.swapFailure().isEmpty());
    m_installingText->setText(kitText(QStringLiteral("Wird installiert – die App startet gleich neu."),
                                      QStringLiteral("Installing – the app will restart shortly.")));
    m_installingRow->setVisible(state.is(Case::installing));

    {
        // Blocking toggled while the box is synced to the manager keeps refresh from writing the
        // setting back and re-entering through automaticChecksChanged.
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setText(kitText(QStringLiteral("Automatisch nach Updates suchen"),
                                     QStringLiteral("Check for updates automatically")));
        m_automatic->setChecked(manager.automaticChecks());
    }

    // A check that never succeeded leaves lastCheck invalid, and the line stays hidden.
    m_lastChecked->setVisible(manager.lastCheck().isValid());
    if (manager.lastCheck().isValid())
        m_lastChecked->setText(UpdateManager::lastCheckedText(manager.lastCheck()));

    m_cancel->setText(kitText(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")));
    m_later->setText(kitText(QStringLiteral("Später"), QStringLiteral("Later")));
    m_updateNow->setText(kitText(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("Update now")));
    m_checkAgain->setText(kitText(QStringLiteral("Erneut prüfen"), QStringLiteral("Check again")));
    m_close->setText(kitText(QStringLiteral("Schließen"), QStringLiteral("Close")));

    const bool downloading = state.is(Case::downloading);
    const bool offerRelease = !downloading && release && !state.is(Case::installing);
    // Exactly one set shows per state. Downloading shows Cancel. A release outside installing
    // shows Later and Update now. Otherwise, outside installing, Check again and Close show, and
    // installing shows no button.
    const bool offerCheck = !downloading && !offerRelease && !state.is(Case::installing);
    m_cancel->setVisible(downloading);
    m_later->setVisible(offerRelease);
    m_updateNow->setVisible(offerRelease);
    m_checkAgain->setVisible(offerCheck);
    // Check again stays visible but is disabled while checking, since check would return at once
    // in that state.
    m_checkAgain->setEnabled(!state.is(Case::checking));
    m_close->setVisible(offerCheck);
    // The default moves with the visible set, so Return presses Update now or Close, and nothing
    // during download or install.
    m_updateNow->setDefault(offerRelease);
    m_close->setDefault(offerCheck);
}

QList<ActionButton*> UpdateView::visibleButtons() const
{
    QList<ActionButton*> shown;
    for (ActionButton* button : {m_cancel, m_later, m_updateNow, m_checkAgain, m_close}) {
        // isVisibleTo(this) judges visibility relative to the view, so the result holds even while
        // the window itself is hidden.
        if (button->isVisibleTo(this))
            shown.append(button);
    }
    return shown;
}

ActionButton* UpdateView::defaultButton() const
{
    // Only Update now and Close are ever made default by refresh.
    for (ActionButton* button : {m_updateNow, m_close}) {
        if (button->isVisibleTo(this) && button->isDefault())
            return button;
    }
    return nullptr;
}

void UpdateView::keyPressEvent(QKeyEvent* event)
{
    // Not a dialog, so Qt does not press the default button by itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Without a visible, enabled default button, the key goes on to QWidget's handling.
        if (ActionButton* button = defaultButton(); button && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
