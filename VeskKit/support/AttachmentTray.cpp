/*
 * Runs the attachment tray: it reads files off the GUI thread, adds them to the host's list, and
 * encodes pasted or dropped images as numbered uploads. The list lives only behind the binding.
 * Each change reads it with get(), edits a copy and hands that back with set(), and reload() then
 * rebuilds every chip from it. File adding happens in two steps. readFiles checks the limits
 * against a snapshot of the list on the worker pool, and append checks them again against the list
 * as it is by the time the files are read. m_lastAdding chains addings so results land in start
 * order. The note shows the last problem, else the hint.
 */
#include "AttachmentTray.h"

#include "ActionButton.h"
#include "Async.h"
#include "AttachingTextEdit.h"
#include "Chip.h"
#include "DeskTexts.h"
#include "FlowLayout.h"
#include "FocusOrder.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "SupportManager.h"
#include "SelectableText.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QPromise>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using PaletteStyle::TextStyle;

namespace {

// The widest a chip is laid out, handed to each Chip that reload() makes.
constexpr int chipWidth = 180;

QString hintText()
{
    return kitText(QStringLiteral("Bildschirmfotos und Dateien hierher ziehen oder mit Strg+V einfügen – z. B. "
                                  "ein Bildschirmfoto nach der Druck-Taste."),
                   QStringLiteral("Drag screenshots and files here or paste with Ctrl+V – e.g. a screenshot after "
                                  "the Print key."));
}

QString pasteToolTip()
{
    return kitText(QStringLiteral("Strg+V"), QStringLiteral("Ctrl+V"));
}

QString removeToolTip()
{
    return kitText(QStringLiteral("Entfernen"), QStringLiteral("Remove"));
}

QString attachTitle()
{
    return kitText(QStringLiteral("Datei anhängen …"), QStringLiteral("Attach file …"));
}

// The message used for both the file-count limit and the total-size limit.
QString tooMany()
{
    return tooManyText(AttachmentTray::maximumFiles);
}

// Sum of the uploads' byte sizes; an empty list gives 0.
qint64 totalBytes(const QList<SupportUpload>& list)
{
    qint64 total = 0;
    for (const SupportUpload& upload : list)
        total += upload.data.size();
    return total;
}

// How reading a file for an upload went.
enum class Read { ok, unreadable, tooLarge };

// data holds the bytes only when outcome is ok; it is empty otherwise.
struct FileContents {
    Read outcome;
    QByteArray data;
};

// The file's bytes, read only when it is a regular file (after links) no
// larger than the limit: a named pipe or a device would block or never end,
// and a huge file is refused by its size without being loaded. At most one
// byte beyond the limit is read, so a file that grew meanwhile is refused too.
FileContents readUploadFile(const QString& path)
{
    // The local 8-bit form of the path, which the POSIX calls below take.
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    // stat follows links, so a broken link, a directory, a pipe or a device all count as
    // unreadable.
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return {Read::unreadable, {}};
    // A file even one byte over the limit is refused here, before it is opened.
    if (before.st_size > AttachmentTray::maximumFileBytes)
        return {Read::tooLarge, {}};
    // Non-blocking, in case a pipe took the file's place after the check.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {Read::unreadable, {}};
    struct stat opened {};
    // Checks the object actually opened, since the path may point elsewhere than at the time of
    // the stat above.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return {Read::unreadable, {}};
    }
    const qint64 limit = AttachmentTray::maximumFileBytes;
    QByteArray data;
    // Room for the file's size, capped at the limit, plus one spare byte that can only fill if the
    // file is longer than it was. A 100-byte file gets 101 bytes: the first read returns 100 and
    // the next returns 0.
    data.resize(qsizetype(std::min<qint64>(std::max<qint64>(opened.st_size, 0), limit) + 1));
    qint64 total = 0;
    while (total <= limit) {
        // The buffer filled up before the end of the file, so the file grew; the buffer widens to
        // the full limit plus one to find out by how much.
        if (total == data.size())
            data.resize(qsizetype(limit + 1));
        // The buffer is never larger than limit + 1, so no more than that is ever read.
        const ssize_t got = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (got < 0) {
            // A read cut short by a signal is simply repeated.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return {Read::unreadable, {}};
        }
        // End of file.
        if (got == 0)
            break;
        total += got;
    }
    // A failed close counts as a failed read, except when it was interrupted.
    if (::close(fd) != 0 && errno != EINTR)
        return {Read::unreadable, {}};
    // At least one byte beyond the limit came in, so the file grew past it after the size check.
    if (total > limit)
        return {Read::tooLarge, {}};
    // Drops the unused spare room and leaves exactly the bytes read.
    data.truncate(qsizetype(total));
    return {Read::ok, data};
}

// The type is judged by the name's extension only, not by the content; an unknown extension, or
// one that maps to the generic default type, becomes application/octet-stream.
QString contentTypeFor(const QString& name)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

// Only file URLs are kept. Null data or data without URLs gives an empty list.
QList<QUrl> localFiles(const QMimeData* data)
{
    QList<QUrl> files;
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.append(url);
    }
    return files;
}

// A null image when the data is null or holds no image.
QImage imageOf(const QMimeData* data)
{
    if (!data || !data->hasImage())
        return {};
    return qvariant_cast<QImage>(data->imageData());
}

// A function-local static, so that setFileChooser can replace it for every tray. The default runs
// a modal dialog that allows several existing files.
AttachmentTray::FileChooser& fileChooser()
{
    static AttachmentTray::FileChooser chooser = [](QWidget* parent, const QStringList& patterns) {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        // Label text followed by the patterns in parentheses, the form QFileDialog reads as one
        // name filter.
        dialog.setNameFilter(kitText(QStringLiteral("Bilder, PDF, Text, Protokolle, Videos, ZIP"),
                                     QStringLiteral("Images, PDF, text, logs, videos, ZIP"))
                             + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
        // Cancel gives an empty list, which chooseFiles treats as nothing to add.
        if (dialog.exec() != QDialog::Accepted)
            return QList<QUrl>{};
        return dialog.selectedUrls();
    };
    return chooser;
}

}  // namespace

// m_lastAdding starts as a finished future, so the first adding does not wait. The chip row has no
// parent until it is added to the column below.
AttachmentTray::AttachmentTray(Binding attachments, bool showsHint, QWidget* parent)
    : QWidget(parent)
    , m_binding(std::move(attachments))
    , m_lastAdding(QtFuture::makeReadyFuture())
    , m_showsHint(showsHint)
    , m_attach(new ActionButton(attachTitle(), ActionButton::Kind::Standard, ActionButton::Size::Small, this))
    , m_paste(new PlainButton(QString(), this))
    , m_chipRow(new FlowLayout(nullptr, 8, 6))
    , m_note(new SelectableText(PaletteStyle::Tone::Secondary, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // The buttons and the chips in one flow: each chip at its own width (180
    // at most), onto further lines when the row is full, so the tray is never
    // wider than its host.
    m_attach->setObjectName(QStringLiteral("attachFile"));
    m_attach->setSymbol(QStringLiteral("paperclip"));
    connect(m_attach, &QAbstractButton::clicked, this, [this] { chooseFiles(); });
    m_chipRow->addWidget(m_attach);

    m_paste->setObjectName(QStringLiteral("pasteAttachment"));
    m_paste->setSymbol(QStringLiteral("doc.on.clipboard"), 15);
    m_paste->setHoverHighlight(true);
    m_paste->setToolTip(pasteToolTip());
    // Shift+Ctrl+V on the button itself; plain Ctrl+V comes through answerPasteIn.
    m_paste->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_V));
    connect(m_paste, &QAbstractButton::clicked, this, [this] { paste(); });
    m_chipRow->addWidget(m_paste);
    column->addLayout(m_chipRow);

    // Wraps at blanks, and inside a word only where one does not fit a line
    // (a long file name), so the note never makes the tray wider than its host.
    m_note->setObjectName(QStringLiteral("trayNote"));
    m_note->setFont(PaletteStyle::font(TextStyle::Caption));
    column->addWidget(m_note);

    // Draws chips for whatever the host's list already holds and sets the note.
    reload();
}

// Runs on the worker pool, without the tray. count and bytes start from the list's snapshot and
// grow with each file taken, so later files are checked against earlier ones of the same batch.
// For example, with count at maximumFiles - 1 and two allowed files, the first is taken and the
// second is marked overLimit. With stop, the loop then ends and the rest are neither listed nor
// read.
QList<AttachmentTray::Found> AttachmentTray::readFiles(const QList<QUrl>& urls, qsizetype count, qint64 bytes,
                                                       AtLimit atLimit)
{
    QList<Found> found;
    for (const QUrl& url : urls) {
        const QString name = url.fileName();
        if (count >= maximumFiles) {
            found.append({name, Found::Kind::overLimit, {}});
            if (atLimit == AtLimit::stop)
                break;
            continue;
        }
        // The extension is checked from the name before any reading, ignoring case: "Log.TXT" is
        // checked as "txt".
        if (!SupportManager::allowedAttachmentExtensions().contains(QFileInfo(name).suffix().toLower())) {
            found.append({name, Found::Kind::wrongType, {}});
            continue;
        }
        // A URL that is not a local file is reported as unreadable.
        FileContents contents =
            url.isLocalFile() ? readUploadFile(url.toLocalFile()) : FileContents{Read::unreadable, {}};
        if (contents.outcome == Read::unreadable) {
            found.append({name, Found::Kind::unreadable, {}});
        } else if (contents.outcome == Read::tooLarge) {
            found.append({name, Found::Kind::tooLarge, {}});
        } else if (bytes + contents.data.size() > maximumTotalBytes) {
            found.append({name, Found::Kind::overLimit, {}});
            if (atLimit == AtLimit::stop)
                break;
        } else {
            ++count;
            bytes += contents.data.size();
            found.append({name, Found::Kind::file, std::move(contents.data)});
        }
    }
    return found;
}

// Runs on the GUI thread. File-level refusals give their own text, and only the first of them is
// returned. With stop, the first file that breaks a message limit ends the loop and returns the
// too-many text instead, replacing any earlier refusal. With skip, such a file is left out without
// any text.
std::optional<QString> AttachmentTray::append(const QList<Found>& found, QList<SupportUpload>& list, AtLimit atLimit)
{
    std::optional<QString> first;
    for (const Found& file : found) {
        std::optional<QString> refused;
        switch (file.kind) {
        case Found::Kind::wrongType:
            refused = SupportManager::AttachmentProblem::type(file.name).text();
            break;
        case Found::Kind::unreadable:
            refused = SupportManager::AttachmentProblem::unreadable(file.name).text();
            break;
        case Found::Kind::tooLarge:
            refused = SupportManager::AttachmentProblem::tooLarge(file.name).text();
            break;
        case Found::Kind::overLimit:
        case Found::Kind::file:
            // The list may have changed while the files were read.
            if (file.kind == Found::Kind::overLimit || list.size() >= maximumFiles
                || totalBytes(list) + file.data.size() > maximumTotalBytes) {
                if (atLimit == AtLimit::stop)
                    return tooMany();
                continue;
            }
            list.append(SupportUpload(file.name, contentTypeFor(file.name), file.data));
            continue;
        }
        if (!first)
            first = refused;
    }
    return first;
}

// Each adding puts its own end into m_lastAdding and waits for the end of the one before it.
// Readings may therefore run side by side, but appending happens in start order. The limits in the
// reading use the list as it was when this adding started; append checks them again.
QCoro::Task<std::optional<QString>> AttachmentTray::addFiles(QList<QUrl> urls, AtLimit atLimit)
{
    // The tray may be destroyed during either wait, so it is checked through a guarded pointer
    // before members are touched.
    const QPointer<AttachmentTray> self(this);
    // This adding's end, which the next one waits for.
    auto ended = std::make_shared<QPromise<void>>();
    // Finished only once this adding has appended its files or found the tray gone; a later adding
    // waits on it until then.
    ended->start();
    const QFuture<void> previous = std::exchange(m_lastAdding, ended->future());

    // A file can take long to read (a slow disk, a network folder): off the
    // GUI thread.
    const QList<SupportUpload> before = m_binding.get();
    auto work = [urls = std::move(urls), count = before.size(), bytes = totalBytes(before), atLimit] {
        return readFiles(urls, count, bytes, atLimit);
    };
    QCoro::Task<QList<Found>> reading = Async::runBlocking(std::move(work));
    const QList<Found> found = co_await reading;
    // The files come in in the order they were given.
    co_await previous;
    // The end is still marked, so that addings waiting behind this one are not held forever;
    // nothing is appended.
    if (!self) {
        ended->finish();
        co_return std::nullopt;
    }
    QList<SupportUpload> list = m_binding.get();
    const std::optional<QString> problem = append(found, list, atLimit);
    // The list is handed back even when nothing was appended.
    m_binding.set(list);
    // Only picks and pastes show the outcome. For a drop, the note keeps whatever it showed,
    // though the first refusal is still returned.
    if (atLimit == AtLimit::stop)
        setProblem(problem);
    reload();
    ended->finish();
    co_return problem;
}

// Adds in stop mode, so a full message ends the adding with the too-many text.
QCoro::Task<std::optional<QString>> AttachmentTray::add(QList<QUrl> urls)
{
    QCoro::Task<std::optional<QString>> adding = addFiles(std::move(urls), AtLimit::stop);
    const std::optional<QString> problem = co_await adding;
    co_return problem;
}

// The file count is checked before encoding. The byte total can only be checked afterwards, once
// the PNG's size is known. The upload is numbered list.size() + 1, so with two uploads present it
// becomes the third.
std::optional<QString> AttachmentTray::addImage(const QImage& image, QList<SupportUpload>& list)
{
    if (list.size() >= maximumFiles)
        return tooMany();
    bool tooLarge = false;
    const std::optional<SupportUpload> made = SupportManager::imageUpload(image, int(list.size()) + 1, &tooLarge);
    if (!made) {
        // A picture that could not be turned into a PNG is not "too large".
        const QString word = kitText(QStringLiteral("Bildschirmfoto"), QStringLiteral("Screenshot"));
        return tooLarge ? SupportManager::AttachmentProblem::tooLarge(word).text()
                        : SupportManager::AttachmentProblem::unreadable(word).text();
    }
    if (totalBytes(list) + made->data.size() > maximumTotalBytes)
        return tooMany();
    list.append(*made);
    return std::nullopt;
}

// Files take precedence over an image in the same drop. The file adding is started but not
// awaited, so the drop returns at once. For an image, the refusal text from addImage is not kept.
bool AttachmentTray::handleDrop(const QMimeData* data)
{
    const QList<QUrl> files = localFiles(data);
    if (!files.isEmpty()) {
        // In the order dropped; what is refused is left out.
        addFiles(files, AtLimit::skip);
        return true;
    }
    const QImage image = imageOf(data);
    if (!image.isNull()) {
        QList<SupportUpload> copy = m_binding.get();
        addImage(image, copy);
        m_binding.set(copy);
    }
    return true;
}

bool AttachmentTray::clipboardOffersAttachments()
{
    return AttachingTextEdit::holdsAttachments(QApplication::clipboard()->mimeData());
}

// The dialog is parented to the tray's window; an empty choice means Cancel and adds nothing.
QCoro::Task<> AttachmentTray::chooseFiles()
{
    QList<QUrl> chosen = fileChooser()(window(), filePatterns());
    if (chosen.isEmpty())
        co_return;
    QCoro::Task<std::optional<QString>> adding = add(std::move(chosen));
    co_await adding;
}

// Files on the clipboard take precedence over an image. For an image, the problem is set either
// way, so a successful paste clears an older problem from the note.
QCoro::Task<> AttachmentTray::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QList<QUrl> files = localFiles(data);
    if (!files.isEmpty()) {
        QCoro::Task<std::optional<QString>> adding = add(std::move(files));
        co_await adding;
        co_return;
    }
    const QImage image = imageOf(data);
    if (image.isNull())
        co_return;
    QList<SupportUpload> copy = m_binding.get();
    const std::optional<QString> problem = addImage(image, copy);
    m_binding.set(copy);
    setProblem(problem);
    reload();
}

// The shortcut belongs to host and fires while focus is anywhere inside it. The clipboard is
// checked at each press, and when it offers no attachments the press does nothing here.
void AttachmentTray::answerPasteIn(QWidget* host)
{
    auto* shortcut = new QShortcut(QKeySequence::Paste, host, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (clipboardOffersAttachments())
            paste();
    });
}

// Matched by id, so other uploads with the same name stay.
void AttachmentTray::remove(const SupportUpload& upload)
{
    QList<SupportUpload> copy = m_binding.get();
    copy.removeIf([&](const SupportUpload& u) { return u.id == upload.id; });
    m_binding.set(copy);
    reload();
}

// Every chip is rebuilt on each call. The old ones are hidden and deleted later rather than at
// once, because a chip's own remove request leads here through remove().
void AttachmentTray::reload()
{
    const QList<SupportUpload> list = m_binding.get();
    for (Chip* chip : std::as_const(m_chips)) {
        m_chipRow->removeWidget(chip);
        chip->deleteLater();
        chip->hide();
    }
    m_chips.clear();
    for (const SupportUpload& upload : list) {
        // The symbol comes from the content type: any image/ type shows a photo, everything else a
        // document.
        const QString symbol =
            upload.contentType.startsWith(QLatin1String("image/")) ? QStringLiteral("photo") : QStringLiteral("doc");
        auto* chip = new Chip(symbol, upload.name, chipWidth, this);
        chip->setFont(PaletteStyle::font(TextStyle::Caption));
        chip->setRemoveToolTip(removeToolTip());
        // The upload is captured by value; remove() then matches by its id against the list as it
        // is at the time of the click.
        connect(chip, &Chip::removeRequested, this, [this, upload] { remove(upload); });
        m_chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    // Texts are set again on each reload, so a change of language shows after the next one.
    m_attach->setText(attachTitle());
    m_paste->setToolTip(pasteToolTip());
    // The new chips' remove buttons come right after the paste button.
    FocusOrder::followLayout(this);
    updateNote();
}

void AttachmentTray::setProblem(std::optional<QString> problem)
{
    m_problem = std::move(problem);
    updateNote();
}

// The problem takes precedence over the hint. The hint shows only for trays made with showsHint,
// and only while the bound list is empty.
QString AttachmentTray::noteText() const
{
    if (m_problem)
        return *m_problem;
    if (m_showsHint && m_binding.get().isEmpty())
        return hintText();
    return {};
}

void AttachmentTray::updateNote()
{
    // Red while a problem is shown, secondary for the hint. With no text, the note is hidden and
    // takes no room.
    m_note->setTone(m_problem ? PaletteStyle::Tone::Red : PaletteStyle::Tone::Secondary);
    const QString text = noteText();
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

// Replaces the chooser of every tray, not just this one.
void AttachmentTray::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

// Each letter becomes a bracket of its two cases, and characters without case stay as they are:
// "pdf" becomes "*.[pP][dD][fF]" and "mp4" becomes "*.[mM][pP]4". The list is sorted, so the order
// does not depend on the order of the extension set.
QStringList AttachmentTray::filePatterns()
{
    QStringList patterns;
    for (const QString& extension : SupportManager::allowedAttachmentExtensions()) {
        QString pattern = QStringLiteral("*.");
        for (QChar c : extension) {
            const QChar lower = c.toLower(), upper = c.toUpper();
            if (lower == upper)
                pattern += c;
            else
                pattern += QLatin1Char('[') + lower + upper + QLatin1Char(']');
        }
        patterns.append(pattern);
    }
    patterns.sort();
    return patterns;
}
