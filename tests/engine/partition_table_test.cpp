// Telling what an image file holds: bare volumes, MBR disks with primary and
// logical partitions, fixed VHDs, the container formats that are refused, and
// tables built to mislead.
#include <gtest/gtest.h>

#include <functional>

#include "engine/media/image_file.h"
#include "engine/media/partition_table.h"
#include "support/raw_disk.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::RawDisk;
using test::RawImage;
using test::u16;
using test::u8;

// Builds disk images in memory, writes each to a temporary file, opens it with ImageFile and
// checks what readMedium makes of it. Two parameterised suites follow that path: MediumReading
// takes the rows of mediumRows(), where reading succeeds, and compares layout, partitions and
// notices, while RefusedMedium takes those of refusedRows(), where reading fails, and checks the
// message. Rows carry a builder function instead of bytes, so an image is made only when its test
// runs. A last test compares the full text of one refusal and the name it suggests for the raw
// copy.
struct ExpectedPartition {
    // The defaults let a row give just number, type, start and count. A row that expects a problem
    // has to spell out the active flag too, hence the false in those rows.
    ExpectedPartition(unsigned number_, uint8_t type_, uint64_t firstSector_, uint64_t sectorCount_,
                      bool active_ = false, const char* problem_ = "")
        : number(number_), type(type_), firstSector(firstSector_), sectorCount(sectorCount_),
          active(active_), problem(problem_) {}

    // Slot in the table of sector 0, counted from 1 with empty slots included; logical partitions
    // go on from 5.
    unsigned number;
    uint8_t type;
    // Counted from the start of the disk, for logical partitions too, although their tables store
    // relative starts.
    uint64_t firstSector;
    // As the table states it, even if the disk is smaller: a row below expects 5000 sectors on a
    // disk of 1000.
    uint64_t sectorCount;
    bool active;
    const char* problem; // a part of the problem, or "" for none
};

// The defaults describe a bare volume without partitions or notices, so a row for a partitioned
// disk can end after its partition list.
struct MediumRow {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    MediumLayout layout = MediumLayout::Volume;
    std::vector<ExpectedPartition> partitions;
    const char* notice = ""; // a part of the one notice expected, or "" for none
    // If true, the test also expects the disk to be 512 bytes smaller than the file.
    bool vhd = false;
};

// 1440 KiB are 2880 sectors of 512 bytes, the size of the disk that the VHD row for a bare volume
// copies this into.
std::vector<uint8_t> floppy() {
    return RawImage("1440").bytes();
}

// Fits only images with no partitions, notice or VHD footer; the bare volume inside a VHD
// therefore spells out its own row.
MediumRow volumeRow(const char* name, std::function<std::vector<uint8_t>()> build) {
    return {name, std::move(build), MediumLayout::Volume, {}, "", false};
}

// Two primaries and an extended partition holding two logical ones, the
// second of them behind a second link.
RawDisk diskWithLogicalPartitions(uint8_t extendedType) {
    RawDisk disk(1200);
    // The extended partition covers sectors 200 to 999 and the third primary starts right behind
    // it at 1000, so this layout has no overlap to report.
    disk.table(0, {{0x06, 63, 100, true}, {extendedType, 200, 800}, {0x83, 1000, 100}});
    // The start of a logical partition counts from the record that holds it: 200 + 63 = 263. The
    // start of a link counts from the extended partition: 200 + 300 = 500, where the next record
    // lies.
    disk.table(200, {{0x0E, 63, 100}, {0x05, 300, 200}});
    // Start 1 gives sector 501. There is no link entry, so the chain ends here.
    disk.table(500, {{0x83, 1, 50}});
    return disk;
}

// What the disk above gives with an extended partition of type 05. Entries from sector 0 come
// first, then the logical ones; number 4 is missing because the fourth slot is empty.
const std::vector<ExpectedPartition> kLogicalLayout = {
    {1, 0x06, 63, 100, true}, {2, 0x05, 200, 800}, {3, 0x83, 1000, 100},
    {5, 0x0E, 263, 100},      {6, 0x83, 501, 50},
};

class MediumReading : public testing::TestWithParam<MediumRow> {};

TEST_P(MediumReading, FindsThePartitionsAndWhatWasSkipped) {
    const MediumRow& row = GetParam();
    test::TempDir dir;
    dir.writeFile("disk.img", row.build());
    std::u16string message;
    auto file = ImageFile::open(dir.u16("disk.img"), message);
    // The file is dereferenced below, so a failed open has to end the test here.
    ASSERT_TRUE(file) << u8(message);
    Medium medium;
    ASSERT_TRUE(readMedium(*file, medium, message)) << u8(message);
    EXPECT_EQ(medium.layout, row.layout);
    EXPECT_EQ(medium.vhd, row.vhd);
    // A VHD footer takes the last 512 bytes of the file and does not count as disk. Otherwise the
    // size is that of the file, not rounded to sectors: the row with 100 bytes expects 100.
    EXPECT_EQ(medium.diskBytes, file->size() - (row.vhd ? 512 : 0));
    // Must stop the test on a mismatch, since the loop indexes medium.partitions by the length of
    // the row's list.
    ASSERT_EQ(medium.partitions.size(), row.partitions.size());
    for (size_t i = 0; i < row.partitions.size(); ++i) {
        const ExpectedPartition& expected = row.partitions[i];
        // Matched by position, so the order of the partitions is checked along with their values.
        const Partition& found = medium.partitions[i];
        SCOPED_TRACE("partition " + std::to_string(expected.number));
        EXPECT_EQ(found.number, expected.number);
        EXPECT_EQ(found.type, expected.type);
        EXPECT_EQ(found.firstSector, expected.firstSector);
        EXPECT_EQ(found.sectorCount, expected.sectorCount);
        EXPECT_EQ(found.active, expected.active);
        // An empty text would be found in any string, so "no problem" needs its own comparison.
        // Other texts need only occur somewhere in the message.
        if (*expected.problem == 0)
            EXPECT_EQ(u8(found.problem), "");
        else
            EXPECT_NE(u8(found.problem).find(expected.problem), std::string::npos)
                << u8(found.problem);
    }
    if (*row.notice == 0) {
        EXPECT_TRUE(medium.notices.empty());
    } else {
        // A chain that is cut gives one notice, not one for each link. The assertion also guards
        // the access to the first element below.
        ASSERT_EQ(medium.notices.size(), 1u);
        EXPECT_NE(u8(medium.notices[0]).find(row.notice), std::string::npos)
            << u8(medium.notices[0]);
    }
}

std::vector<MediumRow> mediumRows() {
    std::vector<MediumRow> rows;
    rows.push_back(volumeRow("floppy_is_one_volume", floppy));
    // The first sector ends in 5A 5A instead of the signature 55 AA, so nothing marks it as
    // holding a table.
    rows.push_back(volumeRow("bytes_that_are_no_table_read_as_one_volume",
                             [] { return std::vector<uint8_t>(64 * 1024, 0x5A); }));
    // Not even the first sector can be read whole, and reading must still succeed.
    rows.push_back(volumeRow("file_shorter_than_a_sector_reads_as_one_volume",
                             [] { return std::vector<uint8_t>(100, 0); }));
    rows.push_back(volumeRow("table_with_bad_boot_flags_reads_as_one_volume", [] {
        RawDisk disk(100);
        disk.table(0, {{0x06, 1, 50}});
        // Byte 446 is the boot flag of the first slot, which is 00 or 80 in a real table. The rest
        // of the entry stays plausible, so this byte alone has to decide.
        disk.bytes()[446] = 0x12;
        return disk.bytes();
    }));
    rows.push_back(volumeRow("empty_table_reads_as_one_volume", [] {
        RawDisk disk(100);
        // With four empty slots there is nothing to list, and the result is a volume rather than a
        // partitioned disk with no partitions.
        disk.table(0, {});
        return disk.bytes();
    }));
    rows.push_back(volumeRow("volume_whose_boot_sector_ends_in_a_table_is_a_volume", [] {
        // Text in the boot message bytes that passes for a table.
        RawImage raw("1440");
        RawDisk disk(2880);
        disk.put(0, raw.bytes());
        // One believable slot: boot flag 80, type 06, start 1 and count 50, both little-endian.
        // The slot would pass by itself, so the volume's boot sector in front of it has to win.
        disk.put(446, {0x80, 0, 0, 0, 0x06, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0});
        return disk.bytes();
    }));
    rows.push_back({"primaries_in_table_order_with_empty_slots_skipped",
                    [] {
                        RawDisk disk(4000);
                        // The first slot is empty and the others keep the numbers 2 and 3. The
                        // second partition ends at 2048 + 1000 = 3048, exactly where the third
                        // starts, which is no overlap.
                        disk.table(0, {{}, {0x0C, 2048, 1000, true}, {0x83, 3048, 500}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{2, 0x0C, 2048, 1000, true}, {3, 0x83, 3048, 500}}});
    rows.push_back({"logical_partitions_numbered_from_5_in_chain_order",
                    [] { return diskWithLogicalPartitions(0x05).bytes(); },
                    MediumLayout::Partitioned, kLogicalLayout});
    rows.push_back({"extended_partition_of_type_0F",
                    [] { return diskWithLogicalPartitions(0x0F).bytes(); },
                    MediumLayout::Partitioned,
                    [] {
                        // Only the entry in sector 0 changes its type. The link inside the chain
                        // stays 05, so a chain may mix the two.
                        auto expected = kLogicalLayout;
                        expected[1].type = 0x0F;
                        return expected;
                    }()});
    rows.push_back({"extended_partition_of_type_85",
                    [] { return diskWithLogicalPartitions(0x85).bytes(); },
                    MediumLayout::Partitioned,
                    [] {
                        auto expected = kLogicalLayout;
                        expected[1].type = 0x85;
                        return expected;
                    }()});
    rows.push_back({"garbage_in_the_last_slots_of_an_extended_record_is_skipped",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 400}});
                        // The third slot would start at 100 + 4000 = 4100, far outside the
                        // extended partition, and is dropped without a notice or a number. The
                        // fourth starts at 100 + 60 = 160 and fits, so it becomes partition 6.
                        disk.table(100, {{0x06, 1, 50}, {}, {0x06, 4000, 9000}, {0x01, 60, 20}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 400}, {5, 0x06, 101, 50}, {6, 0x01, 160, 20}}});
    rows.push_back({"fixed_vhd_of_a_partitioned_disk",
                    [] {
                        RawDisk disk(300);
                        // 63 + 237 = 300, so the partition ends on the last sector before the
                        // footer and has no problem.
                        disk.table(0, {{0x06, 63, 237}});
                        // Type 2 makes the footer that of a fixed disk; the refused rows pass 3
                        // for a dynamic and 4 for a differencing one.
                        return disk.appendVhdFooter(2).bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x06, 63, 237}},
                    "",
                    true});
    rows.push_back(
        {"partition_into_the_vhd_footer_ends_past_the_disk",
         [] {
             RawDisk disk(300);
             // One sector more than in the row above: 63 + 238 = 301. The file does have that
             // sector, but it holds the footer, so the limit has to be the disk and not the file.
             disk.table(0, {{0x06, 63, 238}});
             return disk.appendVhdFooter(2).bytes();
         },
         MediumLayout::Partitioned,
         {{1, 0x06, 63, 238, false, "ends past the end of the disk (at sector 301 of 300)"}},
         "",
         true});
    rows.push_back({"fixed_vhd_of_a_bare_volume",
                    [] {
                        RawDisk disk(2880);
                        // Layout and footer are separate findings: the disk reads as one volume
                        // and is marked as a VHD as well.
                        disk.put(0, floppy());
                        return disk.appendVhdFooter(2).bytes();
                    },
                    MediumLayout::Volume,
                    {},
                    "",
                    true});

    // Hostile tables: each is read as far as it makes sense, never further.
    rows.push_back(
        {"partition_past_the_end_of_the_file",
         [] {
             RawDisk disk(1000);
             // The first partition ends at 63 + 937 = 1000, exactly the end of the file, and is
             // fine. The second starts where the file ends and runs to 6000; it is still listed,
             // with its problem.
             disk.table(0, {{0x0C, 63, 937}, {0x06, 1000, 5000}});
             return disk.bytes();
         },
         MediumLayout::Partitioned,
         {{1, 0x0C, 63, 937},
          {2, 0x06, 1000, 5000, false, "ends past the end of the file (at sector 6000 of 1000)"}}});
    rows.push_back({"partition_on_the_table_sector",
                    [] {
                        RawDisk disk(100);
                        // Start 0 is the sector of the table itself. The entry is listed with a
                        // problem, and the disk still counts as partitioned.
                        disk.table(0, {{0x06, 0, 50}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x06, 0, 50, false, "starts on the partition table"}}});
    rows.push_back({"overlapping_primaries",
                    [] {
                        RawDisk disk(1000);
                        // The first covers 63 to 562 and the second 400 to 899, so each names the
                        // other. The third starts at 900, right behind the second, and stays
                        // without a problem.
                        disk.table(0, {{0x06, 63, 500}, {0x0C, 400, 500}, {0x83, 900, 100}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x06, 63, 500, false, "overlaps partition 2"},
                     {2, 0x0C, 400, 500, false, "overlaps partition 1"},
                     {3, 0x83, 900, 100}}});
    rows.push_back({"logical_partition_overlapping_a_primary",
                    [] {
                        RawDisk disk(1000);
                        // The extended partition covers 100 to 499 and the primary 300 to 399 lies
                        // within it, so both report the overlap.
                        disk.table(0, {{0x05, 100, 400}, {0x06, 300, 100}});
                        // Starts at 100 + 150 = 250 and runs to 349, into the primary at 300.
                        // Lying inside its own extended partition is not an overlap, so the
                        // problem names partition 2.
                        disk.table(100, {{0x06, 150, 100}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 400, false, "overlaps partition 2"},
                     {2, 0x06, 300, 100, false, "overlaps partition 1"},
                     {5, 0x06, 250, 100, false, "overlaps partition 2"}}});
    rows.push_back(
        {"logical_partition_outside_its_extended_partition",
         [] {
             RawDisk disk(1000);
             disk.table(0, {{0x05, 100, 100}});
             // Starts inside at 100 + 50 = 150 but ends at 650, while the extended partition ends
             // at 200. The file has 1000 sectors, so only the extended partition's limit is
             // crossed.
             disk.table(100, {{0x06, 50, 500}});
             return disk.bytes();
         },
         MediumLayout::Partitioned,
         {{1, 0x05, 100, 100}, {5, 0x06, 150, 500, false, "outside its extended partition 1"}}});
    rows.push_back({"logical_partition_on_its_own_table",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 100}});
                        // Start 0 counts from the record, so the partition would begin on sector
                        // 100, where its own table lies.
                        disk.table(100, {{0x06, 0, 50}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 100}, {5, 0x06, 100, 50, false, "its own partition table"}}});
    rows.push_back({"chain_that_loops_to_its_own_record",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 400}});
                        // A link start of 0 leads to 100 + 0, this same record. The partition
                        // beside the link is still kept.
                        disk.table(100, {{0x06, 1, 50}, {0x05, 0, 400}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 400}, {5, 0x06, 101, 50}},
                    "chain of logical partitions in partition 1 loops back at sector 100"});
    rows.push_back({"chain_that_loops_through_two_records",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 400}});
                        disk.table(100, {{0x06, 1, 50}, {0x05, 100, 100}});
                        // Leads from sector 200 back to 100. That is backwards too, but since the
                        // record was already visited the notice speaks of a loop. Both records
                        // have given their partition by then.
                        disk.table(200, {{0x06, 1, 50}, {0x05, 0, 400}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 400}, {5, 0x06, 101, 50}, {6, 0x06, 201, 50}},
                    "loops back at sector 100"});
    rows.push_back({"chain_that_goes_backwards",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 400}});
                        disk.table(100, {{0x06, 10, 50}, {0x05, 200, 100}});
                        // The link leads to 100 + 50 = 150, which lies before this record at 300
                        // but was not visited yet, so this is no loop.
                        disk.table(300, {{0x06, 1, 50}, {0x05, 50, 100}});
                        // A valid record waits here, so a reader that followed the link would show
                        // up with a seventh partition.
                        disk.table(150, {{0x06, 1, 10}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 400}, {5, 0x06, 110, 50}, {6, 0x06, 301, 50}},
                    "goes backwards at sector 150"});
    rows.push_back({"chain_that_leaves_its_extended_partition",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 200}});
                        // The link leads to 100 + 500 = 600, while the extended partition ends at
                        // 300. The sector exists and gets a valid record below, so only that
                        // boundary can stop the chain.
                        disk.table(100, {{0x06, 1, 50}, {0x05, 500, 100}});
                        disk.table(600, {{0x06, 1, 50}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 200}, {5, 0x06, 101, 50}},
                    "leaves its extended partition at sector 600"});
    rows.push_back(
        {"chain_that_runs_past_the_end_of_the_file",
         [] {
             RawDisk disk(300);
             // Claims far more than the 300 sectors there are, so the link to 100 + 50000 = 50100
             // still lies within it and the size of the disk has to stop the chain. The problem
             // does not keep the chain from being read.
             disk.table(0, {{0x05, 100, 90000}});
             disk.table(100, {{0x06, 1, 50}, {0x05, 50000, 100}});
             return disk.bytes();
         },
         MediumLayout::Partitioned,
         {{1, 0x05, 100, 90000, false, "ends past the end of the file"}, {5, 0x06, 101, 50}},
         "runs past the end of the disk at sector 50100"});
    rows.push_back({"chain_record_without_signature",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 400}});
                        // The link leads to 100 + 100 = 200, where no table was written.
                        disk.table(100, {{0x06, 1, 50}, {0x05, 100, 100}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    {{1, 0x05, 100, 400}, {5, 0x06, 101, 50}},
                    "finds no partition table at sector 200"});
    rows.push_back({"chain_longer_than_256_links_is_cut",
                    [] {
                        RawDisk disk(1000);
                        disk.table(0, {{0x05, 100, 900}});
                        // Record i lies at 100 + 2i, its partition on the sector after it, and its
                        // link names record i + 1: record 0 at 100 has its partition at 101 and
                        // leads to 102. All 300 records lie inside the extended partition and only
                        // go forwards, so nothing but the limit cuts the chain.
                        for (uint32_t i = 0; i < 300; ++i)
                            disk.table(100 + 2 * i, {{0x06, 1, 1}, {0x05, 2 * i + 2, 2}});
                        return disk.bytes();
                    },
                    MediumLayout::Partitioned,
                    [] {
                        std::vector<ExpectedPartition> expected = {{1, 0x05, 100, 900}};
                        // The first 256 records are kept, numbered 5 to 260; the last partition
                        // starts at 101 + 2 * 255 = 611.
                        for (unsigned i = 0; i < 256; ++i)
                            expected.push_back({5 + i, 0x06, 101 + 2 * i, 1});
                        return expected;
                    }(),
                    "holds more than 256 links"});
    return rows;
}

// The last argument supplies the test names, which gtest requires to be unique within a suite and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, MediumReading, testing::ValuesIn(mediumRows()), test::RowName());

struct RefusedRow {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    const char* format; // how the message names it, after the path
};

class RefusedMedium : public testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedMedium, NamesTheFormatAndTheWayToARawImage) {
    test::TempDir dir;
    // The same name serves each row, so the format has to come from the content and not from the
    // extension. The space in it makes the advised command quote both paths.
    dir.writeFile("my disk.vhd", GetParam().build());
    std::u16string message;
    auto file = ImageFile::open(dir.u16("my disk.vhd"), message);
    ASSERT_TRUE(file) << u8(message);
    Medium medium;
    EXPECT_FALSE(readMedium(*file, medium, message));
    const std::string path = (dir / "my disk.vhd").string();
    const std::string expectedStart = path + " " + GetParam().format;
    // If the message is shorter than expected, substr returns what there is and the comparison
    // fails instead of throwing.
    EXPECT_EQ(u8(message).substr(0, expectedStart.size()), expectedStart) << u8(message);
    // The GPT rows are raw disks already, so the conversion command is looked for only with the
    // other formats.
    if (std::string_view(GetParam().format).find("GPT") == std::string_view::npos) {
        const std::string advice = "make a raw image of it with: qemu-img convert -O raw '" + path +
                                   "' '" + (dir / "my disk.img").string() + "'";
        EXPECT_NE(u8(message).find(advice), std::string::npos) << u8(message);
    }
}

// The text has to fit: offset + text.size() may not exceed size, as std::copy does not grow the
// vector. Text with zero bytes needs a string of explicit length, as in the qcow rows; a plain
// literal would end at its first zero.
std::vector<uint8_t> withText(size_t size, size_t offset, std::string_view text) {
    std::vector<uint8_t> bytes(size, 0);
    std::copy(text.begin(), text.end(), bytes.begin() + ptrdiff_t(offset));
    return bytes;
}

std::vector<RefusedRow> refusedRows() {
    return {
        {"dynamic_vhd_by_its_footer", [] { return RawDisk(100).appendVhdFooter(3).bytes(); },
         "is a dynamic VHD"},
        {"differencing_vhd_by_its_footer", [] { return RawDisk(100).appendVhdFooter(4).bytes(); },
         "is a differencing VHD"},
        {"dynamic_vhd_by_its_first_footer_copy",
         [] {
             // The copy at the start decides even when the file was cut short.
             RawDisk disk(0);
             // With no sectors before it, the footer lands at offset 0, where a dynamic VHD keeps
             // its copy.
             disk.appendVhdFooter(3);
             auto bytes = disk.bytes();
             // The zeros leave no footer in the last 512 bytes, so only the copy at the start can
             // give the format away.
             bytes.resize(4096, 0);
             return bytes;
         },
         "is a dynamic VHD"},
        {"dynamic_vhd_by_its_header", [] { return withText(4096, 512, "cxsparse"); },
         "is a dynamic VHD"},
        {"vmdk_sparse_extent", [] { return withText(4096, 0, "KDMV"); }, "is a VMDK image"},
        {"vmdk_descriptor", [] { return withText(1024, 0, "# Disk DescriptorFile\nversion=1\n"); },
         "is a VMDK image"},
        {"qcow2", [] { return withText(4096, 0, std::string("QFI\xfb\0\0\0\x03", 8)); },
         "is a qcow2 image"},
        {"qcow_version_1", [] { return withText(4096, 0, std::string("QFI\xfb\0\0\0\x01", 8)); },
         "is a qcow image"},
        {"vdi_by_its_text",
         [] { return withText(4096, 0, "<<< Oracle VM VirtualBox Disk Image >>>\n"); },
         "is a VirtualBox VDI image"},
        {"vdi_by_its_signature",
         [] { return withText(4096, 0x40, std::string("\x7f\x10\xda\xbe", 4)); },
         "is a VirtualBox VDI image"},
        {"gpt_by_its_protective_entry",
         [] {
             RawDisk disk(100);
             // Covers sectors 1 to 99, all of the disk behind the table. No GPT header is written,
             // so this entry has to be enough.
             disk.table(0, {{0xEE, 1, 99}});
             return disk.bytes();
         },
         "has a GUID partition table (GPT)"},
        {"gpt_by_its_header",
         [] {
             RawDisk disk(100);
             // The reverse case: the header stands in sector 1 and no table is put in sector 0.
             disk.putText(512, "EFI PART");
             return disk.bytes();
         },
         "has a GUID partition table (GPT)"},
    };
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusedMedium, testing::ValuesIn(refusedRows()), test::RowName());

TEST(RefusedMediumAdvice, NamesTheRawCopyBesideTheImage) {
    test::TempDir dir;
    dir.writeFile("disk.img", withText(4096, 0, "KDMV"));
    std::u16string message;
    auto file = ImageFile::open(dir.u16("disk.img"), message);
    ASSERT_TRUE(file);
    Medium medium;
    ASSERT_FALSE(readMedium(*file, medium, message));
    const std::string path = (dir / "disk.img").string();
    // Compares the whole message. The image is already called .img, so changing the extension
    // would name the source itself; the copy gets -raw in its name instead. No quotes are expected
    // here.
    EXPECT_EQ(u8(message), path +
                               " is a VMDK image, which Kestrine does not read; make a raw "
                               "image of it with: qemu-img convert -O raw " +
                               path + " " + (dir / "disk-raw.img").string());

    // A name already taken is never offered.
    dir.writeFile("disk-raw.img", "taken");
    // Reading the same open file again has to look at the folder anew: disk-raw.img now exists, so
    // the number 2 is added.
    ASSERT_FALSE(readMedium(*file, medium, message));
    EXPECT_NE(u8(message).find(" " + path + " " + (dir / "disk-raw-2.img").string()),
              std::string::npos)
        << u8(message);
}

} // namespace
} // namespace kestrine
