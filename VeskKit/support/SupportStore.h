#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class SecretStore;

// What the support desk keeps on this machine, one JSON file per product: per
// request created here its id and access token, the user's reply address and
// the staff messages seen. Everything else lives on the web service.
//
//     SupportStore store(SupportStore::fileURL(configuration.productCode));
//     SupportStore::Data data = store.load(SupportStore::Tokens::skip);
//     data.email = address;
//     store.write(data);
//
// Users work read-modify-write on the whole file; nothing is cached, so the
// file is the only truth. The tokens are secrets: they live in the Secret
// Service and the file holds them as "". Where no Secret Service confirms a
// token, it stays in the file, which only this user can read. The file is
// small and read and written on the caller's thread; the Secret Service is
// asked on the worker pool by the awaitable calls.
class SupportStore {
public:
    // One request.
    struct Ref {
        QString id;
        // Every later call for the request carries it.
        QString token;

        friend bool operator==(const Ref&, const Ref&) = default;
    };

    // The whole content of the file.
    struct Data {
        // Newest first.
        QList<Ref> tickets;
        // "" when none is known.
        QString email;
        QSet<QString> seen;

        friend bool operator==(const Data&, const Data&) = default;
    };

    // Whether load() fetches the tokens the file leaves empty.
    enum class Tokens { lookUp, skip };

    // secrets: where the tokens go; the system's Secret Service when null.
    explicit SupportStore(QUrl url, SecretStore* secrets = nullptr);

    // The store file; its name without ".json" is the product code.
    QUrl url;

    // $XDG_DATA_HOME/quenlaris/Support/<productCode>.json
    static QUrl fileURL(const QString& productCode);

    // The next three block: they ask the Secret Service, which may wait on
    // D-Bus or on the desktop's unlock prompt. Off the GUI thread only; the
    // GUI thread reads with Tokens::skip and uses the awaitable calls below.

    // The file's data; the empty data for a missing, unreadable or undecodable
    // file. Never reports anything.
    Data load(Tokens tokens = Tokens::lookUp) const;
    // The first ref with this id, in the file's order, with its token; none
    // when the file holds no such ref. Asks the Secret Service for that one
    // token only.
    std::optional<Ref> find(const QString& id) const;
    // Writes the whole data; errors are swallowed. A token goes into the file
    // as "" only once the Secret Service has confirmed it. A file that does not
    // decode is first kept aside as "<name>.unreadable-<UTC time>".
    void save(const Data& data) const;

    // Awaitable: the file is read on the calling thread, the Secret Service
    // asked on the worker pool, once for all refs.

    // The refs, each that has no token with the one the Secret Service holds
    // for it.
    QCoro::Task<QList<Ref>> withTokens(QList<Ref> refs) const;
    // find(id), its token looked up on the worker pool.
    QCoro::Task<std::optional<Ref>> findWithToken(QString id) const;
    // Puts every non-empty token into the Secret Service; the refs whose token
    // it confirmed.
    QCoro::Task<QList<Ref>> storeTokens(QList<Ref> refs) const;
    // Moves the tokens that the file still holds into the Secret Service, then
    // writes those it confirmed as "" into the file as it is by then (what was
    // written meanwhile stays). One move per file at a time; call it on one
    // thread only.
    QCoro::Task<> moveTokens() const;

    // The file part of save(), without the Secret Service: the token of each
    // ref found in `stored` (same id and token) is written as "", every other
    // token as it is, so give it data read with Tokens::skip and the answer of
    // storeTokens().
    void write(const Data& data, const QList<Ref>& stored = {}) const;

    // Whether text can be an access token: 1 to 512 printable ASCII
    // characters without blanks. Anything else from the service, the file or
    // the Secret Service could carry a line break into a header; such a
    // ticket is kept, as one without a token.
    static bool isToken(const QString& text);

    // The file's format: exactly "tickets", "email" and "seen" are read.
    static std::optional<Data> decode(const QByteArray& bytes);
    static QByteArray encode(const Data& data);

private:
    QString productCode() const;
    SecretStore& secrets() const;
    // The first ref with this id, with the token the file holds.
    std::optional<Ref> storedRef(const QString& id) const;
    // A ref the file holds without its token takes it from the Secret Service.
    void fillToken(Ref& ref) const;
    // Blocking: the refs whose non-empty token the Secret Service confirmed.
    QList<Ref> putTokens(const QList<Ref>& refs) const;

    SecretStore* m_secrets;
};
