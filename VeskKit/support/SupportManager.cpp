/*
 * Keeps the support desk's published state in step with the web service and the local store. Each
 * setter goes through publish(), which emits only on a real change. refresh() reads the stored
 * refs, fetches their tokens and the ticket list, then recounts unread staff messages against the
 * seen marks. pollLoop keeps refreshing quietly, and activation triggers refreshIfStale. Actions
 * on one ticket go through actOnTicket, and create() stores the new ticket's token and ref before
 * publishing it. Each coroutine copies the client and store before awaiting and checks a weak
 * pointer afterwards, so its work can finish after the manager is destroyed.
 */
#include "SupportManager.h"

#include "AppFacts.h"
#include "BlankTrim.h"
#include "DeskTexts.h"
#include "DeviceIdentifier.h"
#include "KitLanguage.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>

#include <algorithm>

namespace {

using Tokens = SupportStore::Tokens;
using Ref = SupportStore::Ref;

// The manager returned by shared(): set by the first shared(configuration) call and cleared by
// that same manager's destructor, after which shared() returns null.
SupportManager* sharedManager = nullptr;

// Used by requestWindow without awaiting; it checks the weak pointer before starting, so a manager
// that is already destroyed gets no refresh.
QCoro::Task<> refreshTask(QPointer<SupportManager> manager)
{
    if (!manager)
        co_return;
    QCoro::Task<> refreshing = manager->refresh();
    co_await refreshing;
}

// The ids of the ticket's staff messages, which markSeen adds to the seen marks; customer messages
// never count as unread.
QSet<QString> staffMessageIds(const SupportTicket& ticket)
{
    QSet<QString> ids;
    for (const SupportMessage& message : ticket.messages) {
        if (message.fromStaff)
            ids.insert(message.id);
    }
    return ids;
}

// Counts staff messages whose id is not in seen; e.g. three staff messages with one already seen
// gives 2. isUnread and recountUnread both use it, so a ticket's mark and the total count agree.
int unseenStaffMessages(const SupportTicket& ticket, const QSet<QString>& seen)
{
    return int(std::count_if(ticket.messages.begin(), ticket.messages.end(), [&](const SupportMessage& message) {
        return message.fromStaff && !seen.contains(message.id);
    }));
}

// What a web service call ended with: its result, or what it threw.
template <typename T>
struct Outcome {
    // attempt() sets exactly one of these: value when the call returned, error when it threw.
    std::optional<T> value;
    std::exception_ptr error;
};

// Turns any exception of the call into an Outcome, so the caller first checks whether the manager
// still exists after the await and only then decides how a failure is shown.
template <typename T>
QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> call)
{
    Outcome<T> outcome;
    try {
        T value = co_await call;
        outcome.value = std::move(value);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}  // namespace

// The type and unreadable texts quote the file name with each language's own quotation marks; the
// tooLarge and tooMany texts come from tooLargeText and tooManyText.
QString SupportManager::AttachmentProblem::text() const
{
    switch (m_case) {
    case Case::type:
        return kitText(
            QStringLiteral("„") + m_fileName
                + QStringLiteral("“: dieser Dateityp geht nicht (Bilder, PDF, Text, Protokolle, Videos, ZIP)."),
            QStringLiteral("“") + m_fileName
                + QStringLiteral("”: this file type isn't supported (images, PDF, text, logs, videos, ZIP)."));
    case Case::tooLarge:
        return tooLargeText(m_fileName);
    case Case::unreadable:
        return kitText(QStringLiteral("„") + m_fileName + QStringLiteral("“ lässt sich nicht lesen."),
                       QStringLiteral("“") + m_fileName + QStringLiteral("” can't be read."));
    case Case::tooMany:
        return tooManyText(maxFiles);
    }
    // Reached only if m_case holds a value outside the enum; the text is then empty.
    return {};
}

// Creates the manager on the first call only; later calls ignore their configuration. It has no
// parent, so it lives until deleted.
SupportManager* SupportManager::shared(const KitConfiguration& configuration)
{
    if (!sharedManager)
        sharedManager = new SupportManager(configuration);
    return sharedManager;
}

SupportManager* SupportManager::shared()
{
    return sharedManager;
}

SupportManager::SupportManager(const KitConfiguration& configuration, QObject* parent)
    : SupportManager(configuration, Options(), parent)
{}

// m_api and m_store are built from m_configuration and m_options, which come earlier in member
// order and so are set first. diagnostics starts as a function returning an empty text, so
// diagnosticsText adds nothing until the host replaces it.
SupportManager::SupportManager(const KitConfiguration& configuration, Options options, QObject* parent)
    : QObject(parent)
    , diagnostics([] { return QString(); })
    , m_configuration(configuration)
    , m_options(std::move(options))
    , m_api(m_configuration.server, m_options.timeouts)
    , m_store(SupportStore::fileURL(m_configuration.productCode), m_options.secrets)
    , m_draftKind(SupportKind::idea())
{
    // Empty options are filled in here, so later code calls clock, sleep and open without checking
    // them.
    if (!m_options.clock)
        m_options.clock = [] { return std::chrono::steady_clock::now(); };
    if (!m_options.sleep)
        m_options.sleep = [](std::chrono::milliseconds pause) { return QCoro::sleepFor(pause); };
    if (!m_options.open)
        m_options.open = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Loaded with Tokens::skip; only the stored address and seen marks are taken at start, and the
    // refs are read again by each refresh.
    const SupportStore::Data stored = m_store.load(Tokens::skip);
    m_email = stored.email;
    m_seen = stored.seen;

    // The first refresh runs once the event loop is free, then the loop
    // decides its own pauses. It holds the manager only weakly.
    QMetaObject::invokeMethod(
        this, [this] { m_pollTask = pollLoop(); }, Qt::QueuedConnection);

    // Only a QGuiApplication reports state changes; under any other application object there is no
    // activation refresh.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refreshIfStale();
        });
    }
}

// Clears the shared pointer only when this is the shared manager, so destroying any other instance
// leaves shared() unchanged.
SupportManager::~SupportManager()
{
    if (sharedManager == this)
        sharedManager = nullptr;
}

// Compares before assigning, so the signal fires only on a real change; e.g. setIsLoading(false)
// while already false emits nothing.
template <typename T>
void SupportManager::publish(T& field, T value, void (SupportManager::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

void SupportManager::setTickets(QList<SupportTicket> tickets)
{
    publish(m_tickets, std::move(tickets), &SupportManager::ticketsChanged);
}

void SupportManager::setIsLoading(bool loading)
{
    publish(m_isLoading, loading, &SupportManager::isLoadingChanged);
}

void SupportManager::setProblem(std::optional<QString> problem)
{
    publish(m_problem, std::move(problem), &SupportManager::problemChanged);
}

void SupportManager::setUnreadCount(int count)
{
    publish(m_unreadCount, count, &SupportManager::unreadCountChanged);
}

// The file is reloaded before the write, so refs and seen marks stored meanwhile are kept and only
// the address changes.
void SupportManager::setEmail(const QString& email)
{
    publish(m_email, email, &SupportManager::emailChanged);
    SupportStore::Data data = m_store.load(Tokens::skip);
    data.email = email;
    writeStore(data);
}

void SupportManager::writeStore(const SupportStore::Data& data)
{
    m_store.write(data);
    // Tokens the file still holds go to the Secret Service off this thread;
    // the file forgets them once it has confirmed them.
    if (std::any_of(data.tickets.begin(), data.tickets.end(), [](const Ref& ref) { return !ref.token.isEmpty(); }))
        m_store.moveTokens();
}

void SupportManager::setSelection(std::optional<QString> selection)
{
    publish(m_selection, std::move(selection), &SupportManager::selectionChanged);
}

void SupportManager::setDraftKind(SupportKind kind)
{
    publish(m_draftKind, std::move(kind), &SupportManager::draftKindChanged);
}

void SupportManager::setDraftSubject(QString subject)
{
    publish(m_draftSubject, std::move(subject), &SupportManager::draftSubjectChanged);
}

void SupportManager::setDraftMessage(QString message)
{
    publish(m_draftMessage, std::move(message), &SupportManager::draftMessageChanged);
}

void SupportManager::setDraftAttachments(QList<SupportUpload> attachments)
{
    publish(m_draftAttachments, std::move(attachments), &SupportManager::draftAttachmentsChanged);
}

// Rethrows to sort by type: a SupportAPI::Failure brings its own message; any other exception
// becomes the no-connection text.
QString SupportManager::failureText(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const SupportAPI::Failure& failure) {
        return failure.message();
    } catch (...) {
        return m_api.noConnectionText();
    }
}

// Changes a copy, so setTickets can compare it with the old list and announce the change; an id
// not in the list changes nothing.
void SupportManager::replaceTicket(const SupportTicket& answer)
{
    for (qsizetype i = 0; i < m_tickets.size(); ++i) {
        if (m_tickets[i].id == answer.id) {
            QList<SupportTicket> tickets = m_tickets;
            tickets[i] = answer;
            setTickets(std::move(tickets));
            return;
        }
    }
}

QCoro::Task<> SupportManager::refresh()
{
    return refresh(false);
}

QCoro::Task<> SupportManager::refresh(bool quiet)
{
    // The weak pointer is checked after each await, because the manager may be destroyed while the
    // keyring or the web service is busy.
    const QPointer<SupportManager> self(this);
    // The one read of the store for this refresh: its refs, and the seen
    // marks that the unread tests and the count use until the next one.
    SupportStore::Data stored = m_store.load(Tokens::skip);
    QList<Ref> refs = std::move(stored.tickets);
    m_seen = std::move(stored.seen);
    // Stamped when the refresh starts, so isStale measures from its start, and a refresh that
    // fails still counts as fresh.
    m_lastRefresh = m_options.clock();
    // With no stored refs the list is emptied at once, with no network call and without touching
    // isLoading or the problem.
    if (refs.isEmpty()) {
        setTickets({});
        recountUnread();
        co_return;
    }
    if (!quiet)
        setIsLoading(true);

    // All tokens in one go, off this thread: a locked keyring may wait for
    // the user to unlock it.
    const SupportStore store = m_store;
    // The awaited work runs on these copies rather than on members of a manager that may be gone.
    const SupportAPI api = m_api;
    QCoro::Task<QList<Ref>> looking = store.withTokens(std::move(refs));
    const QList<Ref> withTokens = co_await looking;
    if (!self)
        co_return;
    QCoro::Task<Outcome<QList<SupportTicket>>> listing = attempt(api.listTickets(withTokens));
    Outcome<QList<SupportTicket>> answer = co_await listing;
    if (!self)
        co_return;
    // A failure keeps the previous tickets in place; a quiet refresh leaves the problem untouched
    // in both cases.
    if (answer.value) {
        setTickets(std::move(*answer.value));
        if (!quiet)
            setProblem(std::nullopt);
    } else if (!quiet) {
        setProblem(failureText(answer.error));
    }
    // Recounted after either outcome, because the seen marks were reloaded at the start.
    recountUnread();
    setIsLoading(false);
}

bool SupportManager::isUnread(const SupportTicket& ticket) const
{
    return unseenStaffMessages(ticket, m_seen) > 0;
}

void SupportManager::recountUnread()
{
    int count = 0;
    for (const SupportTicket& ticket : m_tickets)
        count += unseenStaffMessages(ticket, m_seen);
    setUnreadCount(count);
}

void SupportManager::markSeen(const SupportTicket& ticket)
{
    // Nothing is written when all staff message ids are seen already; a ticket with only customer
    // messages gives an empty set, which m_seen always contains.
    const QSet<QString> staff = staffMessageIds(ticket);
    if (m_seen.contains(staff))
        return;
    // Written at once, on top of what the file holds now.
    SupportStore::Data data = m_store.load(Tokens::skip);
    // Merging both the file's marks and m_seen keeps marks written by others since the last
    // refresh and loses none held here.
    data.seen.unite(m_seen);
    data.seen.unite(staff);
    writeStore(data);
    // m_seen then equals what was written, the union of all three sets.
    m_seen = std::move(data.seen);
    recountUnread();
}

void SupportManager::sortByLatest()
{
    // Sorts a copy, so setTickets compares it with the current list; an order that is already
    // right emits nothing.
    QList<SupportTicket> sorted = m_tickets;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SupportTicket& a, const SupportTicket& b) { return a.lastMessageOn > b.lastMessageOn; });
    setTickets(std::move(sorted));
}

// Any ticket whose status is not exactly "closed" gives the short pause; e.g. statuses {closed,
// open} give 300 s. An empty list gives the hour-long pause.
std::chrono::milliseconds SupportManager::pollPause(const QList<SupportTicket>& tickets)
{
    const bool anyOpen = std::any_of(tickets.begin(), tickets.end(), [](const SupportTicket& ticket) {
        return ticket.status != QLatin1String("closed");
    });
    return anyOpen ? activePollPause : idlePollPause;
}

QCoro::Task<> SupportManager::pollLoop()
{
    // Runs for the whole run and may outlive the manager: it keeps only a
    // weak hold on it and its own copy of the sleep.
    const QPointer<SupportManager> self(this);
    const Sleep sleep = m_options.sleep;
    // Never ends; once the manager is gone, each turn only sleeps for idlePollPause.
    for (;;) {
        if (self) {
            QCoro::Task<> refreshing = self->refresh(true);
            co_await refreshing;
        }
        // The pause follows the tickets the refresh left, so after a failed refresh it follows the
        // previous list.
        const std::chrono::milliseconds pause = self ? pollPause(self->m_tickets) : idlePollPause;
        QCoro::Task<> sleeping = sleep(pause);
        co_await sleeping;
    }
}

bool SupportManager::isStale() const
{
    // True before any refresh, and when more than staleAfter has passed since the last one began;
    // e.g. at 61 s it is stale, at exactly 60 s it is not.
    return !m_lastRefresh || m_options.clock() - *m_lastRefresh > staleAfter;
}

QCoro::Task<> SupportManager::refreshIfStale()
{
    if (!isStale())
        co_return;
    QCoro::Task<> refreshing = refresh(true);
    co_await refreshing;
}

QString SupportManager::diagnosticsText() const
{
    // The first line joins the app's prefix, "Vesk " and the version, followed by the system and
    // the hardware model.
    QStringList lines{m_configuration.app.prefix() + QStringLiteral("Vesk ") + appVersionText(), operatingSystemText(),
                      hardwareModel()};
    // An empty diagnostics function counts as no extra text; extra text made only of white space
    // is dropped after trimming.
    const QString extra = diagnostics ? diagnostics().trimmed() : QString();
    if (!extra.isEmpty()) {
        lines.append(QString());
        lines.append(extra);
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<SupportTicket>> SupportManager::create(QString kind, QString subject, QString message,
                                                                 std::optional<QString> email, bool includeDiagnostics,
                                                                 QList<SupportUpload> attachments)
{
    const QPointer<SupportManager> self(this);
    setProblem(std::nullopt);
    // An absent email is sent as an empty field; trimming removes blanks and tabs but leaves line
    // breaks.
    const QString address = trimmedBlanks(email.value_or(QString()));
    // Subject and message use QString::trimmed, which also removes line breaks at either end,
    // unlike the address.
    QMap<QString, QString> fields{
        {QStringLiteral("app"), m_configuration.productCode},
        {QStringLiteral("appVersion"), appVersionText()},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("subject"), subject.trimmed()},
        {QStringLiteral("message"), message.trimmed()},
        {QStringLiteral("email"), address},
        {QStringLiteral("language"), kitLanguage()},
        {QStringLiteral("device"), deviceIdentifier()},
        {QStringLiteral("platform"), QStringLiteral("Linux")},
        {QStringLiteral("osVersion"), macOSVersionText()},
    };
    // Without diagnostics the key is left out rather than sent empty.
    if (includeDiagnostics)
        fields.insert(QStringLiteral("diagnostics"), diagnosticsText());

    // The store is a value: the new request's reference is kept even if the
    // manager went away while the service answered.
    const SupportAPI api = m_api;
    const SupportStore store = m_store;
    QCoro::Task<Outcome<SupportAPI::Created>> creating =
        attempt(api.createTicket(std::move(fields), std::move(attachments)));
    Outcome<SupportAPI::Created> answer = co_await creating;
    // A failure sets the problem only while the manager exists; the caller gets no ticket either
    // way.
    if (!answer.value) {
        if (self)
            self->setProblem(self->failureText(answer.error));
        co_return std::nullopt;
    }
    const SupportAPI::Created& created = *answer.value;
    const Ref made{created.ticket.id, created.token};

    // The tokens go to the Secret Service first, off this thread (with any
    // the file still holds); then the file is written once, with those the
    // service confirmed as "".
    QList<Ref> tokens = store.load(Tokens::skip).tickets;
    tokens.prepend(made);
    QCoro::Task<QList<Ref>> storing = store.storeTokens(std::move(tokens));
    const QList<Ref> stored = co_await storing;
    // The file is read again after the await, so refs written meanwhile are kept; the new ref is
    // then put first.
    SupportStore::Data data = store.load(Tokens::skip);
    data.tickets.prepend(made);
    // An empty address leaves the stored one as it was.
    if (!address.isEmpty())
        data.email = address;
    store.write(data, stored);
    if (self) {
        // The file holds the address already.
        self->publish(self->m_email, data.email, &SupportManager::emailChanged);
        QList<SupportTicket> tickets = self->m_tickets;
        // The new ticket goes to the front of the list without a refresh or a sort.
        tickets.prepend(created.ticket);
        self->setTickets(std::move(tickets));
    }
    // Returned even when the manager is gone, since the ticket was created and its ref stored.
    co_return created.ticket;
}

QCoro::Task<std::optional<SupportStore::Ref>> SupportManager::tokenFor(QString ticketId) const
{
    // The store is a copy: the manager may go away while the Secret Service
    // is asked.
    const SupportStore store = m_store;
    QCoro::Task<std::optional<Ref>> finding = store.findWithToken(ticketId);
    std::optional<Ref> ref = co_await finding;
    co_return ref;
}

QCoro::Task<std::optional<SupportStore::Ref>> SupportManager::refForAction(QString ticketId)
{
    const QPointer<SupportManager> self(this);
    QCoro::Task<std::optional<Ref>> finding = tokenFor(std::move(ticketId));
    std::optional<Ref> ref = co_await finding;
    // An action that goes ahead starts without the last one's problem.
    if (ref && self)
        self->setProblem(std::nullopt);
    co_return ref;
}

QCoro::Task<bool> SupportManager::actOnTicket(QString ticketId, TicketCall call, ProblemText problemText)
{
    const QPointer<SupportManager> self(this);
    // The client is copied before the first await, so the call does not reach into the manager.
    const SupportAPI api = m_api;
    QCoro::Task<std::optional<Ref>> finding = refForAction(std::move(ticketId));
    const std::optional<Ref> ref = co_await finding;
    if (!ref)
        co_return false;
    QCoro::Task<Outcome<SupportTicket>> calling = attempt(call(api, *ref));
    const Outcome<SupportTicket> answer = co_await calling;
    // With the manager gone the result still says whether the service took the action, but nothing
    // is shown or replaced.
    if (!self)
        co_return answer.value.has_value();
    if (!answer.value) {
        setProblem(problemText ? problemText(answer.error) : failureText(answer.error));
        co_return false;
    }
    // A ticket missing from the list is not added; sorting then places the replaced ticket by its
    // lastMessageOn.
    replaceTicket(*answer.value);
    sortByLatest();
    co_return true;
}

QCoro::Task<bool> SupportManager::reply(SupportTicket ticket, QString text, QList<SupportUpload> attachments)
{
    // The text and attachments are moved into the call, so they outlive this function while
    // actOnTicket awaits.
    TicketCall call = [text = std::move(text), attachments = std::move(attachments)](const SupportAPI& api,
                                                                                     const Ref& ref) {
        return api.reply(ref.id, ref.token, text, attachments);
    };
    return actOnTicket(ticket.id, std::move(call));
}

QCoro::Task<bool> SupportManager::changeEmail(SupportTicket ticket, QString address)
{
    const QPointer<SupportManager> self(this);
    const QString trimmed = trimmedBlanks(address);
    TicketCall call = [trimmed](const SupportAPI& api, const Ref& ref) {
        return api.setEmail(ref.id, ref.token, trimmed);
    };
    // Asked only while the manager is there.
    ProblemText problemText = [this](std::exception_ptr error) {
        // A rejected address gets its own text; any other Failure, and any other exception, falls
        // through to failureText.
        try {
            std::rethrow_exception(error);
        } catch (const SupportAPI::Failure& failure) {
            if (failure.kind() == SupportAPI::Failure::Case::rejected)
                return kitText(QStringLiteral("Das sieht nicht nach einer E-Mail-Adresse aus."),
                               QStringLiteral("That doesn't look like an email address."));
        } catch (...) {
        }
        return failureText(error);
    };
    QCoro::Task<bool> acting = actOnTicket(ticket.id, std::move(call), std::move(problemText));
    const bool changed = co_await acting;
    // The stored address changes only when the service took it, the manager remains and the
    // trimmed address is not empty; clearing a ticket's address keeps the stored one.
    if (changed && self && !trimmed.isEmpty())
        setEmail(trimmed);
    co_return changed;
}

QCoro::Task<> SupportManager::close(SupportTicket ticket)
{
    // The result is dropped; a failure shows only as the problem.
    TicketCall call = [](const SupportAPI& api, const Ref& ref) { return api.close(ref.id, ref.token); };
    QCoro::Task<bool> acting = actOnTicket(ticket.id, std::move(call));
    co_await acting;
}

QCoro::Task<> SupportManager::openAttachment(SupportAttachment attachment, SupportTicket ticket)
{
    const QPointer<SupportManager> self(this);
    const SupportAPI api = m_api;
    // Uses tokenFor rather than refForAction, so opening an attachment never clears an earlier
    // problem.
    QCoro::Task<std::optional<Ref>> finding = tokenFor(ticket.id);
    const std::optional<Ref> ref = co_await finding;
    if (!ref)
        co_return;
    QCoro::Task<Outcome<QUrl>> downloading =
        attempt(api.downloadAttachment(ticket.id, std::move(attachment), ref->token));
    const Outcome<QUrl> file = co_await downloading;
    if (!self)
        co_return;
    if (!file.value) {
        setProblem(failureText(file.error));
        co_return;
    }
    // Only types we accept ourselves are handed to an application; anything
    // else (a script, a program) is shown in its folder, never run.
    const QFileInfo info(file.value->toLocalFile());
    if (allowedAttachmentExtensions().contains(info.suffix().toLower()))
        m_options.open(*file.value);
    else
        m_options.open(QUrl::fromLocalFile(info.absolutePath()));
}

std::optional<SupportUpload> SupportManager::imageUpload(const QImage& image, int number, bool* tooLarge)
{
    // Reset first, so a null image or a failed PNG encoding reports false.
    if (tooLarge)
        *tooLarge = false;
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    // The limit applies to the PNG bytes, not the image size; e.g. 10485761 bytes is refused and
    // 10485760 passes.
    if (png.size() > maxFileSize) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    // number is used as given; e.g. 2 in English gives "Screenshot 2.png".
    const QString name = kitText(QStringLiteral("Bildschirmfoto "), QStringLiteral("Screenshot "))
                         + QString::number(number) + QStringLiteral(".png");
    return SupportUpload(name, QStringLiteral("image/png"), png);
}

QString SupportManager::trimmedOfBlanks(const QString& text)
{
    return trimmedBlanks(text);
}

const QSet<QString>& SupportManager::allowedAttachmentExtensions()
{
    // Built once, on first use; the entries are lower case to match the lowered suffix that
    // openAttachment tests.
    static const QSet<QString> extensions{
        QStringLiteral("png"),   QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("heic"),  QStringLiteral("webp"), QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("pdf"),   QStringLiteral("txt"),  QStringLiteral("log"),  QStringLiteral("ips"),
        QStringLiteral("crash"), QStringLiteral("json"), QStringLiteral("csv"),  QStringLiteral("mov"),
        QStringLiteral("mp4"),   QStringLiteral("zip"),
    };
    return extensions;
}

void SupportManager::requestWindow(std::optional<SupportKind> newRequest, const QString& subject,
                                   const QString& message)
{
    // A new request clears the selection, so the composer shows; an empty subject or message keeps
    // the current draft text.
    if (newRequest) {
        setSelection(std::nullopt);
        setDraftKind(*newRequest);
        if (!subject.isEmpty())
            setDraftSubject(subject);
        if (!message.isEmpty())
            setDraftMessage(message);
    } else if (!selection()) {
        // Picks the first unread ticket in the current list order; if no ticket is unread, the
        // selection stays empty.
        for (const SupportTicket& ticket : tickets()) {
            if (isUnread(ticket)) {
                setSelection(ticket.id);
                break;
            }
        }
    }
    emit windowRequested();
    // Started after the signal, so the window shows the current list while a loud refresh runs.
    refreshTask(QPointer<SupportManager>(this));
}

ErrorReporter::SupportDesk SupportManager::deskForErrorReports()
{
    const QPointer<SupportManager> self(this);
    ErrorReporter::SupportDesk desk;
    // isThere reports whether the manager still exists; composeBugReport does nothing once it is
    // gone.
    desk.isThere = [self] { return !self.isNull(); };
    desk.composeBugReport = [self](const QString& subject) {
        if (self)
            self->requestWindow(SupportKind::bug(), subject, QString());
    };
    return desk;
}
