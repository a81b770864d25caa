// What the application framework does around the one document: New, Open, Save
// and Save As with their choosers, the "Save changes to %1?" question, the list
// of recently used files and the frame title.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CBrimbleDoc;
namespace kestrine {
struct DiskFormat;
struct HardDiskOptions;
} // namespace kestrine
class CPrompt;

class CDocManager : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRecentFiles = 4;

    // Neither argument is owned; both must outlive the manager. The recent-file
    // list is read from the application's settings here.
    CDocManager(CBrimbleDoc& document, CPrompt& prompt, QObject* parent = nullptr);

    // Asks to save a modified document, then makes a blank image.
    // False when the user cancelled or the save failed.
    bool OnFileNew();
    // The same with a blank image of `format`.
    bool OnFileNewOfFormat(const kestrine::DiskFormat& format);
    // Asks for a file and opens it.
    void OnFileOpen();
    // Makes a new empty hard disk image at `path` (replacing a file the user
    // chose to overwrite only once the new one is complete) and opens it
    // without asking to save: the caller has. Shows the engine's message and
    // returns false when the disk cannot be made.
    bool CreateHardDiskImage(const QString& path, const kestrine::HardDiskOptions& options);
    // Opens `path` as the document: the save question first, then the load. The
    // file already open is read again. A file the user may not write is opened
    // read-only, with a message saying so. On failure the previous image stays
    // with its path and modified flag. `askToSave` false: the caller has asked.
    bool OpenDocumentFile(const QString& path, bool askToSave = true);
    // Makes a blank image that saves to `path` without asking: how the program
    // starts on a file name that does not exist yet. The file is created by the
    // first save, not before.
    bool NewDocumentNamed(const QString& path);
    // Saves to the document's path, or asks for one when it has none or the file
    // is read-only. When the file changed on disk since it was opened or saved,
    // asks first: overwrite, save under another name, or cancel.
    bool OnFileSave();
    bool OnFileSaveAs();
    // Asks "Save changes to %1?" when the document is modified. False when the
    // user cancelled or the save failed; the caller must then stop.
    bool SaveModified();

    // Most recent first; at most kMaxRecentFiles.
    const QStringList& RecentFiles() const { return recentFiles_; }
    // Opens entry `index` of the list; a file that fails to open leaves the list.
    void OnOpenRecentFile(int index);

    // "Untitled[*] - Kestrine", "NAME.img[*] - Kestrine" or "NAME.img[*] [Read-Only] -
    // Kestrine", with " (partition N)" after the name on a disk shown partition
    // by partition; the window puts its modified mark in place of "[*]".
    QString FrameTitle() const;

signals:
    void titleChanged();
    void recentFilesChanged();

private:
    bool DoSave(const QString& path);
    void AddToRecentFileList(const QString& path);
    void StoreRecentFiles() const;

    CBrimbleDoc& document_;
    CPrompt& prompt_;
    QStringList recentFiles_;
};
