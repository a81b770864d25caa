// The engine's hot paths at the sizes a full floppy reaches: whole-image load
// and save, adding many files whose names collide, and the tree counts that the
// status bar recomputes after every change.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"

namespace {

using namespace kestrine;

// 20 folders of 137 files of up to one 1 KB cluster: 2,740 files that, with their
// directories, fill a 2.88 MB disk to within a few clusters.
void fillFullDisk(DiskImage& image) {
    // findFormat's result is dereferenced unchecked, so the key must name a format it knows.
    // Resetting also gives each benchmark an empty root to fill.
    image.resetBlank(*findFormat(u"2880"), u"FULL");
    for (int f = 0; f < 20; ++f) {
        auto folder = std::make_unique<DiskEntry>();
        folder->shortName = fromUtf8("DIR" + std::to_string(f));
        folder->isFolder = true;
        folder->parent = &image.root;
        for (int i = 0; i < 137; ++i) {
            // Sizes run from 1000 to 1023 bytes, because i % 24 is at most 23: file 47 gets 1023,
            // file 48 starts again at 1000. None passes 1024, so no file needs a second 1 KB
            // cluster.
            auto file = std::make_unique<DiskEntry>();
            file->shortName = fromUtf8("FILE" + std::to_string(i) + ".DAT");
            file->data.assign(1000 + size_t(i % 24), uint8_t(i));
            file->date = 0x5821;
            file->parent = folder.get();
            folder->children.push_back(std::move(file));
        }
        // Moving the unique_ptr leaves the folder object where it is on the heap, so the parent
        // pointers its files took above stay valid.
        image.root.children.push_back(std::move(folder));
    }
}

// Owns a temporary host folder for one benchmark run; the destructor deletes it with everything
// the benchmark wrote there.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrine-bench-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The tree is built once, outside the timed loop. Each pass saves to the same path, so from the
// second pass on the file is already there.
void BM_SaveFullImage(benchmark::State& state) {
    DiskImage image;
    fillFullDisk(image);
    ScratchFolder scratch;
    const std::u16string path = fromHostPath((scratch.path() / "full.img").string());
    std::u16string message;
    for (auto _ : state) {
        if (!writeImageFile(image, path, message))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveFullImage)->Unit(benchmark::kMillisecond);

void BM_LoadFullImage(benchmark::State& state) {
    DiskImage image;
    fillFullDisk(image);
    ScratchFolder scratch;
    const std::u16string path = fromHostPath((scratch.path() / "full.img").string());
    std::u16string message;
    // Writes the file that the loop reads; being ahead of the loop, it is not timed.
    writeImageFile(image, path, message);
    for (auto _ : state) {
        // A new DiskImage for each pass means that load starts from an empty object. Destroying
        // the loaded tree at the end of the pass falls inside the measured time.
        DiskImage loaded;
        if (!load(loaded, path, message))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadFullImage)->Unit(benchmark::kMillisecond);

// Every name collapses to LONGFILE.TXT, so every add after the first needs a tail.
void BM_AddCollidingFiles(benchmark::State& state) {
    // Comes from the Arg values below, 250 to 2000. The one-byte host files are made once, before
    // timing starts.
    const int count = int(state.range(0));
    ScratchFolder scratch;
    std::vector<std::u16string> paths;
    for (int i = 0; i < count; ++i) {
        const auto host = scratch.path() / ("Long file name " + std::to_string(i) + ".txt");
        std::ofstream(host) << 'x';
        paths.push_back(fromHostPath(host.string()));
    }
    std::u16string message;
    for (auto _ : state) {
        // The image is rebuilt in each pass so that the first name is free again and the
        // collisions build up from nothing. This set-up is part of the measured time.
        DiskImage image;
        image.resetBlank(*findFormat(u"2880"), u"");
        DiskEntry* folder = createFolder(image, image.root, u"MANY", message);
        for (const auto& path : paths) {
            if (!addHostFile(image, *folder, path, message)) {
                state.SkipWithError("add failed");
                break;
            }
        }
    }
    // Gives Complexity() the N of this run; over the four sizes it fits a growth curve to the
    // times.
    state.SetComplexityN(count);
}
BENCHMARK(BM_AddCollidingFiles)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_UsedBytesAndTally(benchmark::State& state) {
    DiskImage image;
    fillFullDisk(image);
    for (auto _ : state) {
        uint64_t count = 0, bytes = 0;
        tallyFiles(image.root, count, bytes);
        // Adding the three results into one value that must be kept stops the compiler from
        // dropping the tree walks.
        benchmark::DoNotOptimize(image.usedBytes() + count + bytes);
    }
}
BENCHMARK(BM_UsedBytesAndTally)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
