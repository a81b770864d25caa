// The user interface on large folders and disks: the file list's refill of a
// folder of 2,000 or 10,000 entries with mixed types (alone, and followed by a
// sort on the Type column, as a user sees it after adding a large folder), and
// the editor started on a large disk image up to its first painted file list.
// The disk is named by KESTRINE_BENCH_DISK (bench/compare-hard-disk --make-only
// --keep DIR makes DIR/2g.img).
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

#include "document/CBrimbleDoc.h"
#include "engine/host/host_files.h"
#include "shell/CBrimbleApp.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CDialogPrompt.h"

namespace {

constexpr int kTypeColumn = 2;
constexpr const char* kExtensions[] = {"TXT", "EXE", "COM", "BAT", "DOC", "HTM", "ZIP", "PNG",
                                       "BAS", "SYS", "C",   "H",   "PAS", "DAT", "BIN", ""};

// A folder of `count` entries of mixed types made current in `document`.
void FillCurrentFolder(CBrimbleDoc& document, int count) {
    auto folder = std::make_unique<kestrine::DiskEntry>();
    folder->shortName = u"MANY";
    folder->isFolder = true;
    folder->parent = &document.image.root;
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<kestrine::DiskEntry>();
        const std::string extension = kExtensions[i % std::size(kExtensions)];
        entry->shortName = kestrine::fromUtf8("F" + std::to_string(i) +
                                              (extension.empty() ? "" : "." + extension));
        entry->isFolder = i % 50 == 0;
        entry->date = 0x5821;
        entry->time = 0x6000;
        entry->data.resize(entry->isFolder ? 0 : size_t(i * 13 % 5000));
        entry->parent = folder.get();
        folder->children.push_back(std::move(entry));
    }
    document.currentFolder = folder.get();
    document.image.root.children.push_back(std::move(folder));
}

void BM_FillListAndSortByType(benchmark::State& state) {
    CBrimbleDoc document;
    CDialogPrompt prompt;
    CBrimbleView view(document, prompt);
    view.resize(900, 600);
    FillCurrentFolder(document, int(state.range(0)));
    view.OnInitialUpdate();
    for (auto _ : state) {
        view.FillList();
        view.OnColumnClick(kTypeColumn);
    }
}
BENCHMARK(BM_FillListAndSortByType)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FillList(benchmark::State& state) {
    CBrimbleDoc document;
    CDialogPrompt prompt;
    CBrimbleView view(document, prompt);
    view.resize(900, 600);
    FillCurrentFolder(document, int(state.range(0)));
    view.OnInitialUpdate();
    for (auto _ : state)
        view.FillList();
}
BENCHMARK(BM_FillList)->Arg(10000)->Unit(benchmark::kMillisecond);

// Counts the paints of one widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};

// The program started on the disk, from nothing to the first paint of the
// file list with the disk's root in it.
void BM_OpenDiskToFirstPaint(benchmark::State& state) {
    const QString disk = qEnvironmentVariable("KESTRINE_BENCH_DISK");
    if (disk.isEmpty() || !QFileInfo(disk).isFile()) {
        state.SkipWithError("KESTRINE_BENCH_DISK names no disk image");
        return;
    }
    for (auto _ : state) {
        CDialogPrompt prompt;
        CBrimbleApp app(prompt);
        QEventLoop painted;
        PaintWatch watch(painted);
        const auto start = std::chrono::steady_clock::now();
        if (!app.InitInstance({disk})) {
            state.SkipWithError("the disk did not open");
            return;
        }
        QWidget* list = app.MainFrame()->GetRightPane()->ActiveItemView()->viewport();
        list->installEventFilter(&watch);
        list->update();
        painted.exec();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        list->removeEventFilter(&watch);
    }
}
BENCHMARK(BM_OpenDiskToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's settings go to a folder of the benchmark's own.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(settings.path()));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
