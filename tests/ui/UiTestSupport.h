// Shared by the user-interface tests: private settings and desktop folders, the
// real application started with a scripted prompt, and images built in code.
#pragma once

#include "CScriptedPrompt.h"

#include "engine/fat/disk_image.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBrimbleApp;
class CBrimbleDoc;
class CBrimbleView;
class CImageStatusBar;
class CLeftView;
class CMainFrame;

namespace uitest {

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a private folder that lives as long
// as the process, and selects the offscreen platform. Call before QApplication.
void IsolateUserFolders();
// Empties the settings written by earlier tests of the same process.
void ClearSettings();

inline constexpr uint16_t kSomeDate = (45u << 9) | (3u << 5) | 14u; // 14 March 2025
inline constexpr uint16_t kSomeTime = (9u << 11) | (30u << 5);      // 09:30:00

kestrine::DiskEntry& AddFile(kestrine::DiskEntry& folder, std::u16string name, size_t size,
                             uint16_t date = kSomeDate, uint16_t time = kSomeTime);
kestrine::DiskEntry& AddFolder(kestrine::DiskEntry& folder, std::u16string name);
// Follows a path of names such as "DOCS/OLD" from the root; null when missing.
kestrine::DiskEntry* Find(kestrine::DiskImage& image, const QString& path);

// Runs a peer tool (searched on PATH and in the sbin folders) with `input` on
// its standard input; its exit code, or -1 when it is missing or did not finish.
int RunPeer(const QString& program, const QStringList& arguments,
            const QByteArray& input = QByteArray());

// Writes an image file of the geometry `formatKey` filled by `fill`.
bool WriteImage(const QString& path, const std::function<void(kestrine::DiskImage&)>& fill,
                const char16_t* formatKey = u"1440");

// The application started for real, its main frame shown and active.
class RunningApp {
public:
    explicit RunningApp(const QStringList& arguments = {});
    ~RunningApp();

    CScriptedPrompt prompt;
    bool started = false;

    CBrimbleApp& app() const { return *app_; }
    CMainFrame& frame() const;
    CBrimbleDoc& doc() const;
    CBrimbleView& list() const;
    CLeftView& tree() const;
    CImageStatusBar& status() const;

    // Replaces the image's content through `fill`, then updates the views as a
    // command that changed the image would.
    void Edit(const std::function<void(kestrine::DiskImage&)>& fill);
    // The Name column, in display order.
    QStringList ListNames() const;
    // Selects exactly the named items of the list.
    void SelectNames(const QStringList& names);
    // The list's row of a name, or -1.
    int RowOf(const QString& name) const;
    // The image path of the current folder ("\", "\A\B").
    QString CurrentFolderPath() const;
    // Runs the frame command `id` as its menu item would; it must be enabled.
    void Trigger(int id);

private:
    std::unique_ptr<CBrimbleApp> app_;
};

} // namespace uitest

#define KESTRINE_UI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv) {                                                              \
        uitest::IsolateUserFolders();                                                              \
        QApplication application(argc, argv);                                                      \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
