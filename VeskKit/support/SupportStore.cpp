/*
 * Keeps the support desk's per-product JSON file and moves its access tokens into a secret store.
 * decode and encode map between bytes and Data. load, storedRef and find read the whole file anew
 * on every call, and fillToken fills an empty token from the secret store. save and write go the
 * other way: putTokens or storeTokens hand tokens to the secret store, and write blanks only the
 * confirmed ones before writing the file into a private folder. The awaitable calls copy the store
 * into worker lambdas, so the blocking secret store calls run on the pool.
 */
#include "SupportStore.h"

#include "Async.h"
#include "BoundedFile.h"
#include "Paths.h"
#include "PrivateFolder.h"
#include "SecretStore.h"
#include "SupportDecodingError.h"
#include "SupportJson.h"
#include "UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace SupportJson;
using nlohmann::json;

namespace {

// The store's folder, opened privately: below the data home every folder is
// ours and reached without a link; elsewhere (a test's file) the folder itself.
PrivateFolder openStoreFolder(const QString& folder)
{
    // The folder is split into steps below the data home only when the relative path stays inside
    // it. For example, with data home /d, the folder /d/a/b gives "a/b" and opens as the steps a
    // and b. A folder outside gives "../…" and is opened as itself. The data home itself gives "."
    // and is also opened as itself.
    const QString dataHome = Paths::dataHome();
    const QString relative = QDir(dataHome).relativeFilePath(folder);
    if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative) && relative != QLatin1String("."))
        return PrivateFolder::open(dataHome, relative.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return PrivateFolder::open(folder, {});
}

std::optional<QByteArray> readFile(const QString& path)
{
    // Every failed read collapses to nullopt, so callers see a missing file and a file BoundedFile
    // refuses alike.
    BoundedFile::Result file = BoundedFile::read(path, BoundedFile::settingsLimit);
    if (!file)
        return std::nullopt;
    return std::move(file.data);
}

}  // namespace

// A null secrets pointer is kept as null; secrets() then picks the system store on each call.
SupportStore::SupportStore(QUrl url, SecretStore* secrets)
    : url(std::move(url))
    , m_secrets(secrets)
{}

QUrl SupportStore::fileURL(const QString& productCode)
{
    return QUrl::fromLocalFile(Paths::dataHome() + QStringLiteral("/quenlaris/Support/") + productCode
                               + QStringLiteral(".json"));
}

QString SupportStore::productCode() const
{
    // completeBaseName drops only the last suffix: "…/Support/abc.json" gives "abc" and "a.b.json"
    // gives "a.b". This string keys every secret store lookup and store call.
    return QFileInfo(url.toLocalFile()).completeBaseName();
}

SecretStore& SupportStore::secrets() const
{
    return m_secrets ? *m_secrets : SecretStore::system();
}

bool SupportStore::isToken(const QString& text)
{
    // The range '!'..'~' is printable ASCII without the space. "ab cd" fails on its blank, an
    // empty string fails, and 513 characters fail on length.
    return !text.isEmpty() && text.size() <= 512
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= u'!' && c.unicode() <= u'~'; });
}

std::optional<SupportStore::Data> SupportStore::decode(const QByteArray& bytes)
{
    // A file that does not decode reads as no data, and where it went wrong
    // is told to no one: no paths are spelt out for the error.
    const QString nowhere;
    try {
        // Any SupportDecodingError thrown while reading the document, its keys or its arrays ends
        // in the catch below, so a partly valid file yields nothing at all.
        const json document = SupportJson::parse(bytes);
        Data data;
        const json& tickets = member(document, "tickets", nowhere);
        requireArray(tickets, nowhere);
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            const QString token = text(member(tickets[i], "token", nowhere), nowhere);
            // A token that fails isToken is dropped but its ticket is kept, so the ref later looks
            // for its token in the secret store.
            data.tickets.append({text(member(tickets[i], "id", nowhere), nowhere), isToken(token) ? token : QString()});
        }
        data.email = text(member(document, "email", nowhere), nowhere);
        const json& seen = member(document, "seen", nowhere);
        requireArray(seen, nowhere);
        for (std::size_t i = 0; i < seen.size(); ++i)
            data.seen.insert(text(seen[i], nowhere));
        return data;
    } catch (const SupportDecodingError&) {
        return std::nullopt;
    }
}

QByteArray SupportStore::encode(const Data& data)
{
    json tickets = json::array();
    for (const Ref& ref : data.tickets)
        tickets.push_back({{"id", utf8(ref.id)}, {"token", utf8(ref.token)}});
    QStringList seen(data.seen.begin(), data.seen.end());
    seen.sort();  // a set has no order; a stable file is easier to look at
    json seenList = json::array();
    for (const QString& id : seen)
        seenList.push_back(utf8(id));
    const json document = {{"tickets", std::move(tickets)}, {"email", utf8(data.email)}, {"seen", std::move(seenList)}};
    // dump() without an indent writes the whole document on one line.
    const std::string text = document.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

SupportStore::Data SupportStore::load(Tokens tokens) const
{
    // A missing, unreadable or undecodable file all give the empty Data, so callers start from
    // nothing rather than failing.
    const std::optional<QByteArray> bytes = readFile(url.toLocalFile());
    Data data = bytes ? decode(*bytes).value_or(Data()) : Data();
    // lookUp asks the secret store once per ref with an empty token and blocks on each call; skip
    // returns the file's tokens as they are.
    if (tokens == Tokens::lookUp) {
        for (Ref& ref : data.tickets)
            fillToken(ref);
    }
    return data;
}

std::optional<SupportStore::Ref> SupportStore::storedRef(const QString& id) const
{
    // Reads the file without the secret store, so only the one matching ref is later filled by
    // find or findWithToken.
    const Data data = load(Tokens::skip);
    for (const Ref& ref : data.tickets) {
        if (ref.id == id)
            return ref;
    }
    return std::nullopt;
}

std::optional<SupportStore::Ref> SupportStore::find(const QString& id) const
{
    std::optional<Ref> found = storedRef(id);
    if (found)
        fillToken(*found);
    return found;
}

void SupportStore::fillToken(Ref& ref) const
{
    if (!ref.token.isEmpty())
        return;  // still in the file: no Secret Service took it yet
    // A secret that is missing or fails isToken leaves the token empty, so the ref reads as one
    // without a token.
    const std::optional<QString> secret = secrets().lookup(productCode(), ref.id).secret;
    if (secret && isToken(*secret))
        ref.token = *secret;
}

QList<SupportStore::Ref> SupportStore::putTokens(const QList<Ref>& refs) const
{
    // Refs with an empty token are never sent. A ref counts as stored only when the secret store's
    // store call returns true, and that list is what write uses to blank tokens.
    QList<Ref> stored;
    for (const Ref& ref : refs) {
        if (!ref.token.isEmpty() && secrets().store(productCode(), ref.id, ref.token))
            stored.append(ref);
    }
    return stored;
}

void SupportStore::save(const Data& data) const
{
    // Blocks on the secret store for each token, then writes with only the confirmed ones blanked.
    write(data, putTokens(data.tickets));
}

QCoro::Task<QList<SupportStore::Ref>> SupportStore::withTokens(QList<Ref> refs) const
{
    // When every ref already has a token, or the list is empty, this returns at once and never
    // goes to the worker pool.
    if (std::none_of(refs.begin(), refs.end(), [](const Ref& ref) { return ref.token.isEmpty(); }))
        co_return refs;
    // The lambda owns a copy of the store and of the refs, so the pool thread does not touch this
    // object or the caller's list, which may be gone by the time it runs.
    auto work = [store = *this, refs = std::move(refs)]() mutable {
        for (Ref& ref : refs)
            store.fillToken(ref);
        return refs;
    };
    QCoro::Task<QList<Ref>> looking = Async::runBlocking(std::move(work));
    QList<Ref> filled = co_await looking;
    co_return filled;
}

QCoro::Task<std::optional<SupportStore::Ref>> SupportStore::findWithToken(QString id) const
{
    // The copy outlives this object across the co_await, since the coroutine may resume after the
    // caller's store is destroyed.
    const SupportStore store = *this;
    const std::optional<Ref> found = store.storedRef(id);
    if (!found)
        co_return std::nullopt;
    QCoro::Task<QList<Ref>> looking = store.withTokens({*found});
    const QList<Ref> refs = co_await looking;
    // withTokens returns exactly the one ref it was given; value(0) would yield an empty Ref only
    // if the list came back empty.
    co_return refs.value(0);
}

QCoro::Task<QList<SupportStore::Ref>> SupportStore::storeTokens(QList<Ref> refs) const
{
    // Refs without a token are removed before the pool is used; if none remain, nothing is sent.
    refs.removeIf([](const Ref& ref) { return ref.token.isEmpty(); });
    if (refs.isEmpty())
        co_return QList<Ref>();
    auto work = [store = *this, refs = std::move(refs)] { return store.putTokens(refs); };
    QCoro::Task<QList<Ref>> storing = Async::runBlocking(std::move(work));
    QList<Ref> stored = co_await storing;
    co_return stored;
}

QCoro::Task<> SupportStore::moveTokens() const
{
    const SupportStore store = *this;
    // Only refs whose token still sits in the file take part; refs already blanked stay in the
    // secret store.
    QList<Ref> held = store.load(Tokens::skip).tickets;
    held.removeIf([](const Ref& ref) { return ref.token.isEmpty(); });
    // A keyring that asks the user to unlock it asks once, not once per save.
    static QSet<QString> moving;
    const QString path = store.url.toLocalFile();
    if (held.isEmpty() || moving.contains(path))
        co_return;
    // The path stays marked for the whole wait, so a second moveTokens on the same file returns at
    // once instead of asking the keyring again.
    moving.insert(path);
    QCoro::Task<QList<Ref>> storing = store.storeTokens(std::move(held));
    const QList<Ref> stored = co_await storing;
    moving.remove(path);

    // The file is read again after the wait, because it may have been written meanwhile. It is
    // rewritten only if a confirmed ref is still there with the same id and token. For example, if
    // {a, t1} was stored but the file now holds {a, t2}, t2 is left alone.
    const Data data = store.load(Tokens::skip);
    if (std::any_of(data.tickets.begin(), data.tickets.end(), [&](const Ref& ref) { return stored.contains(ref); }))
        store.write(data, stored);
}

void SupportStore::write(const Data& data, const QList<Ref>& stored) const
{
    const QFileInfo file(url.toLocalFile());
    // Without the store's folder nothing is written and the caller is not told.
    PrivateFolder folder = openStoreFolder(file.absolutePath());
    if (!folder.isOpen())
        return;

    // Only refs matching a confirmed ref in both id and token are blanked, so a token changed
    // since it was stored keeps its new value in the file.
    Data written = data;
    for (Ref& ref : written.tickets) {
        // A token the Secret Service did not confirm stays in the file: blanking
        // it would lose the ticket.
        if (!ref.token.isEmpty() && stored.contains(ref))
            ref.token.clear();
    }

    // A file that exists but does not decode may still hold references a
    // person can recover: keep it aside instead of writing over it.
    if (folder.contains(file.fileName())) {
        // An existing file that cannot be read or decoded is moved aside first. If keepAside
        // fails, the write is skipped, so the old content is never overwritten.
        const std::optional<QByteArray> old = readFile(file.absoluteFilePath());
        if ((!old || !decode(*old))
            && !UnreadableFile::keepAside(file.absoluteFilePath(), old ? QStringLiteral("not a support store")
                                                                       : QStringLiteral("not a readable file")))
            return;
    }
    // 0600 gives read and write to the owner only, which the tokens left in the file rely on.
    folder.writeFile(file.fileName(), encode(written), 0600);
}
