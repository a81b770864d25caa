// The private folder under which drags out of the image are exported for
// targets that want real files. One exists per process, named
// "kestrine-drag-PID-XXXXXX" in the temporary folder, readable by the user
// only (mode 0700), and removed with everything in it when the application
// object is destroyed. Folders of that name left behind by a process that no
// longer runs are removed when a new one is made.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

class CDragExportRoot : public QObject {
    Q_OBJECT

public:
    // Makes the root inside `parentFolder` after clearing that folder's
    // left-overs. Path() is empty when the folder cannot be made.
    explicit CDragExportRoot(const QString& parentFolder, QObject* parent = nullptr);
    ~CDragExportRoot() override;

    // The process's root in QDir::tempPath(), made on first use as a child of
    // the application object (so it goes when the program exits); null when
    // there is no application object.
    static CDragExportRoot* Instance();

    QString Path() const;

    // A new, empty subfolder of mode 0700 for one export; empty on failure.
    QString NewExportFolder() const;

    // Removes the "kestrine-drag-PID-*" folders in `parentFolder` that belong
    // to this user and whose process no longer exists. Others are left alone.
    static void RemoveStaleFolders(const QString& parentFolder);

private:
    QTemporaryDir folder_;
};
