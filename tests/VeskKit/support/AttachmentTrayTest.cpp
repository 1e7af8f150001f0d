/*
 * Exercises AttachmentTray, which edits a support message's attachments through a getter and
 * setter over a list of SupportUpload. The tests use the SupportViewTest fixture's helpers for
 * files, URLs and waiting. Files reach the tray by add(), a file chooser, the clipboard, and drops
 * onto the tray or onto NewRequestForm. Each route is checked for the per-file, count and total
 * limits, the type rule, the problem text reported, the order of arrival, and that file contents
 * are read off the GUI thread. Adds are coroutines: await() and waitUntil() run the event loop
 * until they end.
 */
#include "SupportViewKit.h"

#include "Chip.h"
#include "support/NewRequestForm.h"
#include "PlainButton.h"
#include "support/AttachmentTray.h"
#include "DeskTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The refusal text expected for a file whose type is not allowed, quoting its name.
QString typeText(const QString& name)
{
    return QStringLiteral("“") + name
           + QStringLiteral("”: this file type isn't supported (images, PDF, text, logs, videos, ZIP).");
}
// The refusal text expected for a path that is missing, a folder, or cannot be opened for reading.
QString unreadableText(const QString& name)
{
    return QStringLiteral("“") + name + QStringLiteral("” can't be read.");
}

// The names in list order, so tests check both membership and order.
QStringList names(const QList<SupportUpload>& list)
{
    QStringList out;
    for (const SupportUpload& u : list)
        out.append(u.name);
    return out;
}

// A tray over a plain list, as the conversation binds it.
struct TrayOverList {
    QList<SupportUpload> list;
    // The tray reads and replaces host.list through these lambdas. They capture this, so a copied
    // TrayOverList would still bind the original's list.
    AttachmentTray tray{{[this] { return list; }, [this](QList<SupportUpload> l) { list = std::move(l); }}, true};
};

// A drag that enters the widget and is dropped at once.
bool sendDrop(QWidget* target, QMimeData* data)
{
    // A drop is only delivered after an accepted enter. The result is true only when the target
    // accepted both events.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// The bytes this thread has read so far, by the kernel's count; none where
// the kernel keeps no such count.
std::optional<qint64> bytesReadByThisThread()
{
    // Linux only: this file counts the reads made by the calling thread, which lets a test tell
    // reads on the GUI thread from reads elsewhere.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // "rchar: " is seven characters long, so the count starts at offset 7.
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return std::nullopt;
}

// The problem an adding ended with, once it has ended.
using Ended = std::optional<std::optional<QString>>;

// Awaits the add and records its problem in *ended. This lets a test start several adds without
// awaiting them and then poll until each outer optional is set.
QCoro::Task<> noteEnd(QCoro::Task<std::optional<QString>> adding, Ended* ended)
{
    const std::optional<QString> problem = co_await adding;
    *ended = problem;
}

}  // namespace

// The limits of one message, as a table: what is added, what is refused with
// which text.
TEST_F(SupportViewTest, TrayAddsFilesWithinTheLimits)
{
    const QString small = textFile(QStringLiteral("small.txt"));
    const QString exact = sizedFile(QStringLiteral("exact.log"), AttachmentTray::maximumFileBytes);
    const QString over = sizedFile(QStringLiteral("over.log"), AttachmentTray::maximumFileBytes + 1);
    // 15,000,000 already attached plus 6,000,000 passes the total, while 5,971,520 brings it to
    // exactly 20,971,520, the row's "exactly 20 MB".
    const QString six = sizedFile(QStringLiteral("six.zip"), 6'000'000);
    const QString fits = sizedFile(QStringLiteral("fits.zip"), 5'971'520);
    const QString pdf = textFile(QStringLiteral("Report.PDF"), "%PDF-1.4");
    const QString none = textFile(QStringLiteral("notes"));
    const QString seven = textFile(QStringLiteral("archive.7z"));
    const QString exe = textFile(QStringLiteral("b.exe"));
    // Never created, so it is the unreadable case.
    const QString missing = files.filePath(QStringLiteral("a.txt"));
    // A folder with an allowed picture extension, to show that a directory is refused as
    // unreadable, not accepted by its name.
    const QString folder = files.filePath(QStringLiteral("shots.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = files.filePath(QStringLiteral("link.txt"));
    // The link is accepted under its own name, not its target's.
    ASSERT_EQ(::symlink(QFile::encodeName(small).constData(), QFile::encodeName(link).constData()), 0);

    // With four files present, the first of three more is added and the rest stop at the limit of
    // five. Overflowing the total size reports that same text.
    const QList<SupportUpload> four = {upload("1.txt", 10), upload("2.txt", 10), upload("3.txt", 10),
                                       upload("4.txt", 10)};
    const QList<SupportUpload> fifteen = {upload("big.zip", 15'000'000)};
    const struct {
        const char* name;
        QList<SupportUpload> before;
        QList<QUrl> added;
        QStringList after;
        std::optional<QString> problem;
    } rows[] = {
        {"the fifth file, then the limit",
         four,
         urls({small, small, small}),
         {"1.txt", "2.txt", "3.txt", "4.txt", "small.txt"},
         tooManyText(5)},
        {"exactly 10 MB", {}, urls({exact}), {"exact.log"}, std::nullopt},
        {"one byte more", {}, urls({over}), {}, tooLargeText(QStringLiteral("over.log"))},
        {"beyond 20 MB in all", fifteen, urls({six, small}), {"big.zip"}, tooManyText(5)},
        {"exactly 20 MB in all", fifteen, urls({fits}), {"big.zip", "fits.zip"}, std::nullopt},
        {"extension in capitals", {}, urls({pdf}), {"Report.PDF"}, std::nullopt},
        {"no extension", {}, urls({none}), {}, typeText(QStringLiteral("notes"))},
        {"unknown extension", {}, urls({seven}), {}, typeText(QStringLiteral("archive.7z"))},
        {"first refusal wins", {}, urls({missing, exe, small}), {"small.txt"}, unreadableText(QStringLiteral("a.txt"))},
        {"a folder", {}, urls({folder}), {}, unreadableText(QStringLiteral("shots.png"))},
        {"a link to a file", {}, urls({link}), {"link.txt"}, std::nullopt},
        {"nothing", {}, {}, {}, std::nullopt},
    };
    // Each row gets a fresh tray. The problem returned by add() and the one kept by problem() must
    // be the same.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TrayOverList host;
        host.list = row.before;
        EXPECT_EQ(await(host.tray.add(row.added)), row.problem);
        EXPECT_EQ(names(host.list), row.after);
        EXPECT_EQ(host.tray.problem(), row.problem);
    }

    TrayOverList host;
    // The content type follows each file's type, and data holds the file's bytes as read.
    ASSERT_EQ(await(host.tray.add(urls({pdf, small}))), std::nullopt);
    const QList<SupportUpload>& list = host.list;
    EXPECT_EQ(list[0].contentType, QStringLiteral("application/pdf"));
    EXPECT_EQ(list[0].data, QByteArray("%PDF-1.4"));
    EXPECT_EQ(list[1].contentType, QStringLiteral("text/plain"));
}

// What cannot be read quickly is never read: a huge file is refused by its
// size, a named pipe with an allowed name does not block the GUI thread.
TEST_F(SupportViewTest, TrayRefusesHugeFilesAndPipesUnread)
{
    // 64 × 2^30 bytes: refusing it must rest on its size alone, since reading it would far exceed
    // the two-second limit.
    const QString huge = sizedFile(QStringLiteral("huge.mov"), qint64(64) << 30);
    const QString pipe = files.filePath(QStringLiteral("x.log"));
    // Opening a FIFO for reading blocks until a writer appears. The test only finishes in time if
    // the tray never blocks the GUI thread on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    QElapsedTimer clock;
    clock.start();
    TrayOverList host;
    Ended hugeAdded, pipeAdded;
    // Both adds are started before either is awaited, so neither can hide a stall in the other.
    QCoro::Task<> adding = noteEnd(host.tray.add(urls({huge})), &hugeAdded);
    QCoro::Task<> addingPipe = noteEnd(host.tray.add(urls({pipe})), &pipeAdded);
    ASSERT_TRUE(waitUntil([&] { return hugeAdded && pipeAdded; }, 2000));
    EXPECT_EQ(*hugeAdded, tooLargeText(QStringLiteral("huge.mov")));
    EXPECT_EQ(*pipeAdded, unreadableText(QStringLiteral("x.log")));
    EXPECT_TRUE(host.list.isEmpty());
    EXPECT_LT(clock.elapsed(), 2000);
}

// A chosen file can take long to read (a slow disk, a network folder): the
// GUI thread never reads one, whether picked, pasted or dropped.
TEST_F(SupportViewTest, AttachedFilesAreReadOffTheGuiThread)
{
    // 3 × 6,000,000 = 18,000,000 bytes, so all three fit within the total limit.
    const qint64 size = 6'000'000;  // three within the 20 MB of one message
    const QString picked = sizedFile(QStringLiteral("picked.log"), size);
    const QString pasted = sizedFile(QStringLiteral("pasted.log"), size);
    const QString dropped = sizedFile(QStringLiteral("dropped.log"), size);
    ASSERT_TRUE(bytesReadByThisThread().has_value()) << "the kernel keeps no read count per thread";
    TrayOverList host;
    // Reads counted from here on belong to this thread, which is the GUI thread.
    const qint64 before = *bytesReadByThisThread();

    QList<QUrl> pick = urls({picked});
    // Replaces the dialog with one that returns pick. It is reset right after so later tests get
    // the default.
    AttachmentTray::setFileChooser([&](QWidget*, const QStringList&) { return pick; });
    await(host.tray.chooseFiles());
    AttachmentTray::setFileChooser({});
    auto* clipboard = new QMimeData;
    clipboard->setUrls(urls({pasted}));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(clipboard);
    await(host.tray.paste());
    QApplication::clipboard()->clear();
    QMimeData drop;
    drop.setUrls(urls({dropped}));
    // handleDrop returns at once, and the files arrive later, hence the wait below.
    EXPECT_TRUE(host.tray.handleDrop(&drop));
    ASSERT_TRUE(waitUntil([&] { return host.list.size() == 3; }));

    // Under a quarter of one file's size: this allows incidental reads but not the contents of any
    // of the three files.
    EXPECT_LT(*bytesReadByThisThread() - before, size / 4);
    EXPECT_EQ(names(host.list), (QStringList{"picked.log", "pasted.log", "dropped.log"}));
    // Every file arrives whole, with all of its bytes.
    for (const SupportUpload& upload : host.list)
        EXPECT_EQ(upload.data, QByteArray(size, '\0'));
}

// Adds come in in the order they were started, even when an earlier one
// takes longer to read.
TEST_F(SupportViewTest, AddsComeInInTheOrderStarted)
{
    TrayOverList host;
    Ended first, second;
    // The 9,000,000-byte file is started first and must still land first, ahead of the quicker
    // small file.
    QCoro::Task<> large = noteEnd(host.tray.add(urls({sizedFile(QStringLiteral("large.log"), 9'000'000)})), &first);
    QCoro::Task<> small = noteEnd(host.tray.add(urls({textFile(QStringLiteral("small.txt"))})), &second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(names(host.list), (QStringList{"large.log", "small.txt"}));
}

TEST_F(SupportViewTest, TrayTurnsImagesIntoNumberedPngs)
{
    // An image is named after its position in the list, so with two files present it becomes
    // number 3.
    QList<SupportUpload> list = {upload("1.txt", 10), upload("2.txt", 10)};
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_EQ(AttachmentTray::addImage(picture, list), std::nullopt);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].name, QStringLiteral("Screenshot 3.png"));
    EXPECT_EQ(list[2].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(QImage::fromData(list[2].data, "PNG").size(), QSize(40, 30));

    // The name's words follow the current language.
    language.set("de");
    QList<SupportUpload> one;
    EXPECT_EQ(AttachmentTray::addImage(picture, one), std::nullopt);
    EXPECT_EQ(one[0].name, QStringLiteral("Bildschirmfoto 1.png"));

    // A picture that makes no PNG is unreadable, not too large.
    EXPECT_EQ(AttachmentTray::addImage(QImage(), one), QStringLiteral("„Bildschirmfoto“ lässt sich nicht lesen."));
    // noise(1700) encodes to a PNG above the per-file limit. That refusal names the picture
    // without a number.
    language.set("en");
    EXPECT_EQ(AttachmentTray::addImage(noise(1700), one), tooLargeText(QStringLiteral("Screenshot")));

    // With five attachments the image is refused and the list is left unchanged.
    QList<SupportUpload> five = {upload("1", 1), upload("2", 1), upload("3", 1), upload("4", 1), upload("5", 1)};
    EXPECT_EQ(AttachmentTray::addImage(picture, five), tooManyText(5));
    EXPECT_EQ(five.size(), 5);
    // 10 bytes below the total limit leaves no room for the PNG. It is refused with the same text
    // as the count limit, and the list stays unchanged.
    QList<SupportUpload> full = {upload("big.zip", AttachmentTray::maximumTotalBytes - 10)};
    EXPECT_EQ(AttachmentTray::addImage(picture, full), tooManyText(5));
    EXPECT_EQ(full.size(), 1);
}

// The dialog's pick and the paste show their first problem; a pick without
// problems clears it; removing a chip leaves it.
TEST_F(SupportViewTest, TrayShowsTheProblemOfThePickOrThePaste)
{
    TrayOverList host;
    // Before any problem, the note shows the drag hint.
    EXPECT_TRUE(host.tray.noteText().startsWith(QStringLiteral("Drag screenshots and files here")));

    QList<QUrl> pick;
    QStringList patternsSeen;
    AttachmentTray::setFileChooser([&](QWidget*, const QStringList& patterns) {
        patternsSeen = patterns;
        return pick;
    });
    const QString small = textFile(QStringLiteral("small.txt"));
    pick = urls({small, textFile(QStringLiteral("b.exe"))});
    await(host.tray.chooseFiles());
    EXPECT_EQ(names(host.list), QStringList{"small.txt"});
    EXPECT_EQ(host.tray.problem(), typeText(QStringLiteral("b.exe")));
    EXPECT_EQ(host.tray.noteText(), typeText(QStringLiteral("b.exe")));
    // Each extension is matched in any letter case by pairing both cases in brackets.
    EXPECT_TRUE(patternsSeen.contains(QStringLiteral("*.[pP][dD][fF]")));
    EXPECT_EQ(patternsSeen.size(), 18);

    ASSERT_EQ(host.tray.chips().size(), 1);
    // Removing a chip does not clear the problem left by the last pick.
    host.tray.remove(host.list[0]);
    EXPECT_TRUE(host.list.isEmpty());
    EXPECT_EQ(host.tray.problem(), typeText(QStringLiteral("b.exe")));

    pick = {};  // Cancel changes nothing.
    await(host.tray.chooseFiles());
    EXPECT_EQ(host.tray.problem(), typeText(QStringLiteral("b.exe")));
    pick = urls({small});
    await(host.tray.chooseFiles());
    // A pick that adds without trouble clears the earlier problem.
    EXPECT_EQ(host.tray.problem(), std::nullopt);
    AttachmentTray::setFileChooser({});

    // Files and an image on the clipboard: only the files.
    auto* both = new QMimeData;
    // With both files and an image on the clipboard, the paste takes only the files.
    both->setUrls(urls({textFile(QStringLiteral("pasted.txt"))}));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    both->setImageData(picture);
    QApplication::clipboard()->setMimeData(both);
    await(host.tray.paste());
    EXPECT_EQ(names(host.list), (QStringList{"small.txt", "pasted.txt"}));

    // An image alone is added as a numbered PNG, number 3 after the two files.
    auto* image = new QMimeData;
    image->setImageData(picture);
    QApplication::clipboard()->setMimeData(image);
    await(host.tray.paste());
    EXPECT_EQ(names(host.list), (QStringList{"small.txt", "pasted.txt", "Screenshot 3.png"}));
    EXPECT_EQ(host.tray.chips().size(), 3);
    // Chips show a photo symbol for images and a doc symbol for other files.
    EXPECT_EQ(host.tray.chips()[2]->symbolName(), QStringLiteral("photo"));
    EXPECT_EQ(host.tray.chips()[0]->symbolName(), QStringLiteral("doc"));
    QApplication::clipboard()->clear();
}

// Drops add what they can in the order dropped and say nothing of the rest.
TEST_F(SupportViewTest, DropsAddSilently)
{
    // The .exe in the middle is skipped without any problem being reported, and the files around
    // it keep their order.
    TrayOverList host;
    auto* data = new QMimeData;
    data->setUrls(urls({textFile(QStringLiteral("one.txt")), textFile(QStringLiteral("bad.exe")),
                        textFile(QStringLiteral("two.png"))}));
    EXPECT_TRUE(host.tray.handleDrop(data));
    // Deleted before the adds finish, so handleDrop must take what it needs from the data before
    // it returns.
    delete data;
    ASSERT_TRUE(waitUntil([&] { return !host.list.isEmpty(); }));
    EXPECT_EQ(names(host.list), (QStringList{"one.txt", "two.png"}));
    EXPECT_EQ(host.tray.problem(), std::nullopt);
    QMimeData empty;
    // An empty drop is still accepted and changes nothing.
    EXPECT_TRUE(host.tray.handleDrop(&empty));
    settle();
    EXPECT_EQ(names(host.list), (QStringList{"one.txt", "two.png"}));

    // Each dropped file by itself: one over the limit of the whole message
    // is left out, a smaller one after it still comes in.
    TrayOverList full;
    full.list = {upload("big.zip", 15'000'000)};
    QMimeData mixed;
    mixed.setUrls(urls({sizedFile(QStringLiteral("six.zip"), 6'000'000), textFile(QStringLiteral("small.txt"))}));
    // Each dropped file is checked against the limits on its own: six.zip would pass the total and
    // is skipped, while small.txt after it still fits.
    EXPECT_TRUE(full.tray.handleDrop(&mixed));
    ASSERT_TRUE(waitUntil([&] { return full.list.size() == 2; }));
    EXPECT_EQ(names(full.list), (QStringList{"big.zip", "small.txt"}));
    EXPECT_EQ(full.tray.problem(), std::nullopt);

    // Onto the form, outside the tray: into the draft.
    NewRequestForm form(manager.get());
    form.resize(600, 700);
    form.show();
    auto* onForm = new QMimeData;
    onForm->setUrls(urls({textFile(QStringLiteral("shot.png"))}));
    // A drop on the form outside its tray goes into the manager's draft, and the form's own tray
    // then shows it as a chip.
    EXPECT_TRUE(sendDrop(&form, onForm));
    ASSERT_TRUE(waitUntil([&] { return !manager->draftAttachments().isEmpty(); }));
    ASSERT_EQ(manager->draftAttachments().size(), 1);
    EXPECT_EQ(manager->draftAttachments()[0].name, QStringLiteral("shot.png"));
    EXPECT_EQ(form.tray()->chips().size(), 1);
    delete onForm;
}

// Markup in a file name stays text, on the chip and in its tooltip.
TEST_F(SupportViewTest, FileNamesAreShownAsText)
{
    TrayOverList host;
    host.list = {upload(QStringLiteral("<b>x</b>.txt"), 3),
                 upload(QStringLiteral("<img src=x>.png"), 3, QStringLiteral("image/png"))};
    host.tray.reload();
    host.tray.resize(700, 60);
    host.tray.show();
    ASSERT_EQ(host.tray.chips().size(), 2);
    // The chip shows the name verbatim. The tooltip escapes it, because tooltips render rich text.
    EXPECT_EQ(host.tray.chips()[0]->displayedName(), QStringLiteral("<b>x</b>.txt"));
    EXPECT_TRUE(host.tray.chips()[0]->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;.txt")));
    EXPECT_TRUE(host.tray.chips()[1]->toolTip().contains(QStringLiteral("&lt;img src=x&gt;")));
    // Long names are kept to a chip no wider than 180.
    EXPECT_LE(host.tray.chips()[0]->maximumWidth(), 180);
}
