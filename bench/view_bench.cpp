// The file list's refill of a folder of 2,000 entries with mixed types, followed
// by a sort on the Type column, as a user sees it after adding a large folder.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>

#include "document/CBrimbleDoc.h"
#include "engine/host/host_files.h"
#include "ui/CBrimbleView.h"
#include "ui/CDialogPrompt.h"

namespace {

constexpr int kTypeColumn = 2;
constexpr const char* kExtensions[] = {"TXT", "EXE", "COM", "BAT", "DOC", "HTM", "ZIP", "PNG",
                                       "BAS", "SYS", "C",   "H",   "PAS", "DAT", "BIN", ""};

void BM_FillListAndSortByType(benchmark::State& state) {
    CBrimbleDoc document;
    CDialogPrompt prompt;
    CBrimbleView view(document, prompt);
    view.resize(900, 600);
    auto folder = std::make_unique<kestrine::DiskEntry>();
    folder->shortName = u"MANY";
    folder->isFolder = true;
    folder->parent = &document.image.root;
    for (int i = 0; i < int(state.range(0)); ++i) {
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
    view.OnInitialUpdate();
    for (auto _ : state) {
        view.FillList();
        view.OnColumnClick(kTypeColumn);
    }
}
BENCHMARK(BM_FillListAndSortByType)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
