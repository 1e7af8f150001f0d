#pragma once

#include "SupportManager.h"
#include "SupportUpload.h"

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
class ToneLabel;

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

    // Appends the files in order, as far as the limits allow; the text of the
    // first refused file, or the too-many text when a limit of the whole
    // message stopped the adding (the rest is then not looked at).
    static std::optional<QString> add(const QList<QUrl>& urls, QList<SupportUpload>& list);
    // Appends the image as a numbered PNG.
    static std::optional<QString> addImage(const QImage& image, QList<SupportUpload>& list);
    // Adds what a drop holds (local files, else an image) to the bound list,
    // refusals silently; the drop always counts as taken.
    static bool handleDrop(const QMimeData* data, const Binding& into);
    // Whether the clipboard holds files or an image, which a paste attaches.
    static bool clipboardOffersAttachments();

    // The attach button: a dialog for existing files of the allowed types.
    void chooseFiles();
    // The paste button, and Ctrl+V while the clipboard offers attachments.
    void paste();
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
    ActionButton* attachButton() const { return m_attach; }
    PlainButton* pasteButton() const { return m_paste; }

    // The file dialog: given the parent and the name patterns, the chosen
    // files (none on Cancel). Tests put their own in place.
    using FileChooser = std::function<QList<QUrl>(QWidget* parent, const QStringList& patterns)>;
    static void setFileChooser(FileChooser chooser);
    // The dialog's patterns: each allowed extension in any letter case.
    static QStringList filePatterns();

private:
    // Runs an adding on a copy of the bound list, writes it back and shows
    // its problem (none clears an older one).
    void apply(const std::function<std::optional<QString>(QList<SupportUpload>&)>& adding);
    void setProblem(std::optional<QString> problem);
    void updateNote();

    Binding m_binding;
    bool m_showsHint;
    std::optional<QString> m_problem;
    ActionButton* m_attach;
    PlainButton* m_paste;
    FlowLayout* m_chipRow;
    QList<Chip*> m_chips;
    ToneLabel* m_note;
};
