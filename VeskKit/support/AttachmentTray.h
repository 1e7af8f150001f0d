#pragma once

#include "SupportManager.h"
#include "SupportUpload.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ActionButton;
class Chip;
class PlainButton;
class FlowLayout;
class QImage;
class QMimeData;
class SelectableText;

// The row of file chips under a message editor: attach from a file dialog,
// paste files or an image, drop them on the host; one chip per file, and a
// problem line or a hint below. It keeps no files of its own: it edits the
// host's list through a binding, and redraws when the host says the list
// changed (reload()).
class AttachmentTray : public QWidget {
    Q_OBJECT
public:
    // The host's list of uploads.
    struct Binding {
        std::function<QList<SupportUpload>()> get;
        std::function<void(QList<SupportUpload>)> set;
    };

    static constexpr int maximumFiles = SupportManager::maxFiles;
    static constexpr qint64 maximumFileBytes = SupportManager::maxFileSize;
    static constexpr qint64 maximumTotalBytes = SupportManager::maxTotalSize;

    AttachmentTray(Binding attachments, bool showsHint, QWidget* parent = nullptr);

    // Reads the files on the worker pool, then appends them in order to the
    // bound list as it is by then, as far as the limits allow, and shows the
    // outcome: the text of the first refused file, or the too-many text when a
    // limit of the whole message stopped the adding (the rest is then not
    // read); none clears an older problem. Adds come in in the order they
    // were started.
    QCoro::Task<std::optional<QString>> add(QList<QUrl> urls);
    // Appends the image as a numbered PNG.
    static std::optional<QString> addImage(const QImage& image, QList<SupportUpload>& list);
    // Adds what a drop holds (local files, else an image) to the bound list,
    // refusals silently; the drop always counts as taken. Files come in once
    // they are read (on the worker pool).
    bool handleDrop(const QMimeData* data);
    // Whether the clipboard holds files or an image, which a paste attaches.
    static bool clipboardOffersAttachments();

    // The attach button: a dialog for existing files of the allowed types.
    QCoro::Task<> chooseFiles();
    // The paste button, and Ctrl+V while the clipboard offers attachments.
    QCoro::Task<> paste();
    void remove(const SupportUpload& upload);
    // Ctrl+V anywhere in host attaches what the clipboard offers (files or
    // an image); text fields and editors still paste text as text.
    void answerPasteIn(QWidget* host);
    // Redraws the chips from the bound list.
    void reload();

    std::optional<QString> problem() const { return m_problem; }
    bool showsHint() const { return m_showsHint; }
    // The text under the chips: the problem, else the hint while the list is
    // empty (when the tray shows one), else nothing.
    QString noteText() const;

    QList<Chip*> chips() const { return m_chips; }
    SelectableText* note() const { return m_note; }
    ActionButton* attachButton() const { return m_attach; }
    PlainButton* pasteButton() const { return m_paste; }

    // The file dialog: given the parent and the name patterns, the chosen
    // files (none on Cancel). Tests put their own in place.
    using FileChooser = std::function<QList<QUrl>(QWidget* parent, const QStringList& patterns)>;
    static void setFileChooser(FileChooser chooser);
    // The dialog's patterns: each allowed extension in any letter case.
    static QStringList filePatterns();

private:
    // How far an adding goes once a limit of the whole message is reached.
    enum class AtLimit {
        // Nothing more is added (a pick, a paste).
        stop,
        // Each further file is tried by itself (a drop).
        skip,
    };
    // One chosen file, as the worker pool found it.
    struct Found {
        enum class Kind { file, wrongType, unreadable, tooLarge, overLimit };
        QString name;
        Kind kind;
        QByteArray data;
    };

    // Blocking: reads the files for a list of `count` uploads of `bytes` in all.
    static QList<Found> readFiles(const QList<QUrl>& urls, qsizetype count, qint64 bytes, AtLimit atLimit);
    // Appends what was read to the list, the limits checked against it again;
    // the first problem.
    static std::optional<QString> append(const QList<Found>& found, QList<SupportUpload>& list, AtLimit atLimit);
    // The reading on the worker pool, then the appending to the bound list.
    QCoro::Task<std::optional<QString>> addFiles(QList<QUrl> urls, AtLimit atLimit);
    void setProblem(std::optional<QString> problem);
    void updateNote();

    Binding m_binding;
    // The end of the last adding started: the next one waits for it, so files
    // come in in the order they were given.
    QFuture<void> m_lastAdding;
    bool m_showsHint;
    std::optional<QString> m_problem;
    ActionButton* m_attach;
    PlainButton* m_paste;
    FlowLayout* m_chipRow;
    QList<Chip*> m_chips;
    SelectableText* m_note;
};
