#pragma once

#include "ErrorReporter/ErrorReporter.h"
#include "KitConfiguration.h"
#include "SupportAPI.h"
#include "SupportKind.h"
#include "SupportStore.h"
#include "SupportTicket.h"
#include "SupportUpload.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QImage;
class SecretStore;

// The support desk's one long-lived object: the server copies of this
// machine's requests, kept fresh by polling, the count of staff answers not
// seen yet, the draft of a new request, and every support action of the
// views. Lives on the GUI thread; views observe its properties.
//
// It refreshes itself: at once, then every 300 s while a ticket is not
// closed (3600 s otherwise), and when the application becomes active more
// than 60 s after the last refresh started. Failures of the web service reach
// the user as `problem`; quiet refreshes never touch it.
class SupportManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SupportTicket> tickets READ tickets NOTIFY ticketsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(std::optional<QString> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(SupportKind draftKind READ draftKind WRITE setDraftKind NOTIFY draftKindChanged)
    Q_PROPERTY(QString draftSubject READ draftSubject WRITE setDraftSubject NOTIFY draftSubjectChanged)
    Q_PROPERTY(QString draftMessage READ draftMessage WRITE setDraftMessage NOTIFY draftMessageChanged)
    Q_PROPERTY(QList<SupportUpload> draftAttachments READ draftAttachments WRITE setDraftAttachments NOTIFY
                   draftAttachmentsChanged)

public:
    // Why a file cannot go with a message; the tray shows the first it meets.
    class AttachmentProblem {
    public:
        enum class Case {
            // The extension is not allowed.
            type,
            // Larger than 10 MB.
            tooLarge,
            unreadable,
            // More than 5 files, or more than 20 MB together.
            tooMany,
        };

        static AttachmentProblem type(const QString& fileName) { return {Case::type, fileName}; }
        static AttachmentProblem tooLarge(const QString& fileName) { return {Case::tooLarge, fileName}; }
        static AttachmentProblem unreadable(const QString& fileName) { return {Case::unreadable, fileName}; }
        static AttachmentProblem tooMany() { return {Case::tooMany, QString()}; }

        Case kind() const { return m_case; }
        const QString& fileName() const { return m_fileName; }
        // In the kit language of this moment; the file name goes in unchanged
        // (views show it as plain text).
        QString text() const;

        friend bool operator==(const AttachmentProblem&, const AttachmentProblem&) = default;

    private:
        AttachmentProblem(Case kind, QString fileName)
            : m_case(kind)
            , m_fileName(std::move(fileName))
        {}
        Case m_case;
        QString m_fileName;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using Opener = std::function<void(const QUrl&)>;

    // Where the manager meets the outside world; empty ones take the system's.
    struct Options {
        // Now, for the activation's 60 s; the steady clock when empty.
        Clock clock;
        // The poll's pause; QCoro::sleepFor when empty.
        Sleep sleep;
        // Opens a downloaded file or its folder; QDesktopServices when empty.
        Opener open;
        // The tokens' store; the system's Secret Service when null.
        SecretStore* secrets = nullptr;
        SupportAPI::Timeouts timeouts;
    };

    // The limits of one message.
    static constexpr int maxFiles = 5;
    static constexpr qint64 maxFileSize = 10485760;
    static constexpr qint64 maxTotalSize = 20971520;
    // The poll's pauses and the activation's threshold.
    static constexpr std::chrono::seconds activePollPause{300};
    static constexpr std::chrono::seconds idlePollPause{3600};
    static constexpr std::chrono::seconds staleAfter{60};

    // The one manager of the run, made by the first call from a copy of the
    // host's configuration (on the GUI thread); later calls return it.
    static SupportManager* shared(const KitConfiguration& configuration);
    // The manager made by shared(configuration); null before.
    static SupportManager* shared();

    // Reads the stored e-mail and starts the poll loop and the activation refresh.
    explicit SupportManager(const KitConfiguration& configuration, QObject* parent = nullptr);
    SupportManager(const KitConfiguration& configuration, Options options, QObject* parent = nullptr);
    ~SupportManager() override;

    const KitConfiguration& configuration() const { return m_configuration; }
    const SupportAPI& api() const { return m_api; }
    const SupportStore& store() const { return m_store; }

    // Published state.
    const QList<SupportTicket>& tickets() const { return m_tickets; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& problem() const { return m_problem; }
    int unreadCount() const { return m_unreadCount; }
    const QString& email() const { return m_email; }
    // Every assignment is written to the store, the same value too.
    void setEmail(const QString& email);
    const std::optional<QString>& selection() const { return m_selection; }
    void setSelection(std::optional<QString> selection);
    const SupportKind& draftKind() const { return m_draftKind; }
    void setDraftKind(SupportKind kind);
    const QString& draftSubject() const { return m_draftSubject; }
    void setDraftSubject(QString subject);
    const QString& draftMessage() const { return m_draftMessage; }
    void setDraftMessage(QString message);
    const QList<SupportUpload>& draftAttachments() const { return m_draftAttachments; }
    void setDraftAttachments(QList<SupportUpload> attachments);

    // Extra lines for the diagnostics of a new request; the host may set it.
    std::function<QString()> diagnostics;

    // Fetches every stored request; never fails. Loud ones (the window's)
    // show progress and failures, quiet ones (poll, activation) neither.
    QCoro::Task<> refresh();
    QCoro::Task<> refresh(bool quiet);
    // The ticket has a staff message not seen yet, by the seen marks of the
    // last refresh and those set since (the store is not read for it).
    bool isUnread(const SupportTicket& ticket) const;
    // Records the ticket's staff messages as seen; writes only when that changes something.
    void markSeen(const SupportTicket& ticket);

    // Sends a new request; the new ticket, or none (with `problem` set).
    QCoro::Task<std::optional<SupportTicket>> create(QString kind, QString subject, QString message,
                                                     std::optional<QString> email, bool includeDiagnostics,
                                                     QList<SupportUpload> attachments);
    // What a new request tells about the application and the machine.
    QString diagnosticsText() const;
    // The next three: false (or nothing) without a word when the ticket's
    // token is not in the store.
    QCoro::Task<bool> reply(SupportTicket ticket, QString text, QList<SupportUpload> attachments);
    QCoro::Task<bool> changeEmail(SupportTicket ticket, QString address);
    QCoro::Task<> close(SupportTicket ticket);
    // Downloads the attachment and opens it when its type is allowed, else its folder.
    QCoro::Task<> openAttachment(SupportAttachment attachment, SupportTicket ticket);
    // A pasted image as "Screenshot N.png"; none when it cannot be made or
    // its PNG is over 10 MB. tooLarge, when given, tells the two apart: true
    // only when a PNG was made and is too large.
    static std::optional<SupportUpload> imageUpload(const QImage& image, int number, bool* tooLarge = nullptr);

    // The text without blanks (any Unicode space separator) and tabs at
    // either end; line breaks stay. How the desk trims an address.
    static QString trimmedOfBlanks(const QString& text);

    // The lower-case file name extensions that may be attached.
    static const QSet<QString>& allowedAttachmentExtensions();
    // The poll's pause after a refresh that left these tickets.
    static std::chrono::milliseconds pollPause(const QList<SupportTicket>& tickets);

    // The support window's entry: prepares a new request of a kind (with its
    // subject and message when they are not empty), or else selects the first
    // ticket with an unread answer unless one is selected; then asks for the
    // window (windowRequested) and starts a refresh.
    void requestWindow(std::optional<SupportKind> newRequest, const QString& subject, const QString& message);
    // The error reporter's way to this desk after a crash: the composer of a
    // bug report. Holds the manager weakly.
    ErrorReporter::SupportDesk deskForErrorReports();

signals:
    // The support window should come up (requestWindow); the window side
    // (openSupportWindowOnRequest) opens it.
    void windowRequested();
    void ticketsChanged();
    void isLoadingChanged();
    void problemChanged();
    void unreadCountChanged();
    void emailChanged();
    void selectionChanged();
    void draftKindChanged();
    void draftSubjectChanged();
    void draftMessageChanged();
    void draftAttachmentsChanged();

private:
    friend class SupportManagerTestAccess;

    // Sets unreadCount: unseen staff messages over all tickets.
    void recountUnread();
    // Newest lastMessageOn first; equal times keep their order.
    void sortByLatest();
    // The poll task's body and the activation handler's.
    QCoro::Task<> pollLoop();
    QCoro::Task<> refreshIfStale();
    // Assigns and announces a published field when its value changes.
    template <typename T>
    void publish(T& field, T value, void (SupportManager::*changed)());
    void setTickets(QList<SupportTicket> tickets);
    void setIsLoading(bool loading);
    void setProblem(std::optional<QString> problem);
    void setUnreadCount(int count);
    // The text for a failure of a web service call.
    QString failureText(std::exception_ptr error) const;
    // Puts the answer in place of the ticket with its id, if there is one.
    void replaceTicket(const SupportTicket& answer);
    // Writes the store; a token it still holds is moved to the Secret Service
    // afterwards, off the GUI thread.
    void writeStore(const SupportStore::Data& data);
    // The ticket's ref with its token, the Secret Service asked off the GUI
    // thread; none when the store holds no ref for it.
    QCoro::Task<std::optional<SupportStore::Ref>> tokenFor(QString ticketId) const;
    // tokenFor() for an action on the ticket: a ref found clears the problem
    // the last action left.
    QCoro::Task<std::optional<SupportStore::Ref>> refForAction(QString ticketId);
    // An action on one ticket, given the client and the ticket's ref.
    using TicketCall = std::function<QCoro::Task<SupportTicket>(const SupportAPI& api, const SupportStore::Ref& ref)>;
    // The problem shown for a failed action; failureText() when empty.
    using ProblemText = std::function<QString(std::exception_ptr error)>;
    // The course of every action on a ticket: its token, the call, a failure
    // shown as the problem, the answer in place of the ticket and the list
    // sorted anew. True when the service took the action; false without a
    // word when the store holds no token for the ticket. A manager gone
    // meanwhile is left alone.
    QCoro::Task<bool> actOnTicket(QString ticketId, TicketCall call, ProblemText problemText = {});
    bool isStale() const;

    KitConfiguration m_configuration;
    Options m_options;
    SupportAPI m_api;
    SupportStore m_store;

    QList<SupportTicket> m_tickets;
    bool m_isLoading = false;
    std::optional<QString> m_problem;
    int m_unreadCount = 0;
    QString m_email;
    std::optional<QString> m_selection;
    SupportKind m_draftKind;
    QString m_draftSubject;
    QString m_draftMessage;
    QList<SupportUpload> m_draftAttachments;
    // The store's seen marks as of the last refresh (or start), with every
    // mark set since; markSeen writes each change through to the file.
    QSet<QString> m_seen;

    QCoro::Task<> m_pollTask;
    // Start time of the latest refresh; none is the distant past.
    std::optional<std::chrono::steady_clock::time_point> m_lastRefresh;
};
