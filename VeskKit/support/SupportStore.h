#pragma once

#include <QByteArray>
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
//     SupportStore::Data data = store.load();
//     data.email = address;
//     store.save(data);
//
// Users work read-modify-write on the whole file; nothing is cached, so the
// file is the only truth. The tokens are secrets: they live in the Secret
// Service and the file holds them as "". Where no Secret Service confirms a
// token, it stays in the file, which only this user can read.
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
    // A ref the file holds without its token takes it from the Secret Service.
    void fillToken(Ref& ref) const;

    SecretStore* m_secrets;
};
