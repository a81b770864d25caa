#include "engine/media/master_boot_record.h"

#include <algorithm>

namespace kestrine {

namespace {

// Real-mode code that the BIOS loads at 0000:7C00 with the boot drive in DL. It
// moves itself to 0000:0600 (so that the partition's boot sector can be loaded
// where it was), finds the active entry of the table, reads that partition's
// first sector to 0000:7C00 with the packet call of the int 13h extensions
// where the BIOS has them and with the CHS call otherwise, checks its 55 AA
// and jumps to it with DL the drive and DS:SI the table entry, as DOS boot
// sectors expect. Addresses below are those after the move (0x0600 + offset).
// clang-format off
constexpr uint8_t kBootCode[] = {
    0xFA,                                    // 0x000: cli
    0x31, 0xC0,                              // 0x001: xor ax,ax
    0x8E, 0xD0,                              // 0x003: mov ss,ax
    0xBC, 0x00, 0x7C,                        // 0x005: mov sp,0x7C00
    0x8E, 0xD8,                              // 0x008: mov ds,ax
    0x8E, 0xC0,                              // 0x00A: mov es,ax
    0xFB,                                    // 0x00C: sti
    0xFC,                                    // 0x00D: cld
    0xBE, 0x00, 0x7C,                        // 0x00E: mov si,0x7C00
    0xBF, 0x00, 0x06,                        // 0x011: mov di,0x0600
    0xB9, 0x00, 0x01,                        // 0x014: mov cx,0x0100
    0xF3, 0xA5,                              // 0x017: rep movsw
    0xEA, 0x1E, 0x06, 0x00, 0x00,            // 0x019: jmp 0x0000:moved
    // moved:
    0x88, 0x16, 0xBB, 0x06,                  // 0x01E: mov [drive],dl
    0xBE, 0xBE, 0x07,                        // 0x022: mov si,0x07BE  ; the partition table
    0xB9, 0x04, 0x00,                        // 0x025: mov cx,4
    // find:
    0x80, 0x3C, 0x80,                        // 0x028: cmp byte [si],0x80
    0x74, 0x0A,                              // 0x02B: je found
    0x83, 0xC6, 0x10,                        // 0x02D: add si,16
    0xE2, 0xF6,                              // 0x030: loop find
    0xBE, 0xCC, 0x06,                        // 0x032: mov si,msgNoActive
    0xEB, 0x64,                              // 0x035: jmp fail
    // found:
    0x89, 0xF5,                              // 0x037: mov bp,si
    0xB4, 0x41,                              // 0x039: mov ah,0x41  ; extensions present?
    0xBB, 0xAA, 0x55,                        // 0x03B: mov bx,0x55AA
    0x8A, 0x16, 0xBB, 0x06,                  // 0x03E: mov dl,[drive]
    0xCD, 0x13,                              // 0x042: int 0x13
    0x72, 0x26,                              // 0x044: jc chs
    0x81, 0xFB, 0x55, 0xAA,                  // 0x046: cmp bx,0xAA55
    0x75, 0x20,                              // 0x04A: jne chs
    0xF6, 0xC1, 0x01,                        // 0x04C: test cl,1  ; packet calls
    0x74, 0x1B,                              // 0x04F: jz chs
    0xBE, 0xBC, 0x06,                        // 0x051: mov si,dap
    0x8B, 0x46, 0x08,                        // 0x054: mov ax,[bp+8]  ; first sector, low word
    0x89, 0x44, 0x08,                        // 0x057: mov [si+8],ax
    0x8B, 0x46, 0x0A,                        // 0x05A: mov ax,[bp+10]  ; high word
    0x89, 0x44, 0x0A,                        // 0x05D: mov [si+10],ax
    0xB4, 0x42,                              // 0x060: mov ah,0x42  ; extended read
    0x8A, 0x16, 0xBB, 0x06,                  // 0x062: mov dl,[drive]
    0xCD, 0x13,                              // 0x066: int 0x13
    0x72, 0x29,                              // 0x068: jc readError
    0xEB, 0x14,                              // 0x06A: jmp check
    // chs:
    0x8A, 0x76, 0x01,                        // 0x06C: mov dh,[bp+1]  ; head
    0x8B, 0x4E, 0x02,                        // 0x06F: mov cx,[bp+2]  ; sector, cylinder
    0xBB, 0x00, 0x7C,                        // 0x072: mov bx,0x7C00
    0xB8, 0x01, 0x02,                        // 0x075: mov ax,0x0201  ; read one sector
    0x8A, 0x16, 0xBB, 0x06,                  // 0x078: mov dl,[drive]
    0xCD, 0x13,                              // 0x07C: int 0x13
    0x72, 0x13,                              // 0x07E: jc readError
    // check:
    0x81, 0x3E, 0xFE, 0x7D, 0x55, 0xAA,      // 0x080: cmp word [0x7DFE],0xAA55
    0x75, 0x10,                              // 0x086: jne noSignature
    0x89, 0xEE,                              // 0x088: mov si,bp  ; ds:si: the entry booted
    0x8A, 0x16, 0xBB, 0x06,                  // 0x08A: mov dl,[drive]
    0xEA, 0x00, 0x7C, 0x00, 0x00,            // 0x08E: jmp 0x0000:0x7C00
    // readError:
    0xBE, 0xE8, 0x06,                        // 0x093: mov si,msgReadError
    0xEB, 0x03,                              // 0x096: jmp fail
    // noSignature:
    0xBE, 0x09, 0x07,                        // 0x098: mov si,msgNoSignature
    // fail:
    0xE8, 0x0E, 0x00,                        // 0x09B: call print
    0xBE, 0x31, 0x07,                        // 0x09E: mov si,msgRestart
    0xE8, 0x08, 0x00,                        // 0x0A1: call print
    0x30, 0xE4,                              // 0x0A4: xor ah,ah  ; wait for a key
    0xCD, 0x16,                              // 0x0A6: int 0x16
    0xCD, 0x19,                              // 0x0A8: int 0x19  ; and boot again
    // hang:
    0xEB, 0xFE,                              // 0x0AA: jmp hang
    // print:
    0xAC,                                    // 0x0AC: lodsb
    0x84, 0xC0,                              // 0x0AD: test al,al
    0x74, 0x09,                              // 0x0AF: jz printed
    0xB4, 0x0E,                              // 0x0B1: mov ah,0x0E
    0xBB, 0x07, 0x00,                        // 0x0B3: mov bx,0x0007
    0xCD, 0x10,                              // 0x0B6: int 0x10
    0xEB, 0xF2,                              // 0x0B8: jmp print
    // printed:
    0xC3,                                    // 0x0BA: ret
    // drive:
    0x80,                                    // 0x0BB: drive: the BIOS drive number
    // dap:
    0x10, 0x00, 0x01, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 0x0BC: dap: 16 bytes, one sector to 0000:7C00, LBA
    // msgNoActive:
    // 0x0CC: "No active partition to boot\0"
    0x4E, 0x6F, 0x20, 0x61, 0x63, 0x74, 0x69, 0x76, 0x65, 0x20, 0x70, 0x61,
    0x72, 0x74, 0x69, 0x74, 0x69, 0x6F, 0x6E, 0x20, 0x74, 0x6F, 0x20, 0x62,
    0x6F, 0x6F, 0x74, 0x00,
    // msgReadError:
    // 0x0E8: "Cannot read the active partition\0"
    0x43, 0x61, 0x6E, 0x6E, 0x6F, 0x74, 0x20, 0x72, 0x65, 0x61, 0x64, 0x20,
    0x74, 0x68, 0x65, 0x20, 0x61, 0x63, 0x74, 0x69, 0x76, 0x65, 0x20, 0x70,
    0x61, 0x72, 0x74, 0x69, 0x74, 0x69, 0x6F, 0x6E, 0x00,
    // msgNoSignature:
    // 0x109: "The active partition has no boot sector\0"
    0x54, 0x68, 0x65, 0x20, 0x61, 0x63, 0x74, 0x69, 0x76, 0x65, 0x20, 0x70,
    0x61, 0x72, 0x74, 0x69, 0x74, 0x69, 0x6F, 0x6E, 0x20, 0x68, 0x61, 0x73,
    0x20, 0x6E, 0x6F, 0x20, 0x62, 0x6F, 0x6F, 0x74, 0x20, 0x73, 0x65, 0x63,
    0x74, 0x6F, 0x72, 0x00,
    // msgRestart:
    // 0x131: "\r\nPress any key to restart\r\n\0"
    0x0D, 0x0A, 0x50, 0x72, 0x65, 0x73, 0x73, 0x20, 0x61, 0x6E, 0x79, 0x20,
    0x6B, 0x65, 0x79, 0x20, 0x74, 0x6F, 0x20, 0x72, 0x65, 0x73, 0x74, 0x61,
    0x72, 0x74, 0x0D, 0x0A, 0x00,
};
// clang-format on

static_assert(sizeof kBootCode <= mbr::kDiskSignature, "the boot code overlaps the table");

void putChs(uint8_t* at, uint32_t sector, uint16_t heads, uint16_t sectorsPerTrack) {
    const uint32_t perCylinder = uint32_t(heads) * sectorsPerTrack;
    uint32_t cylinder = sector / perCylinder;
    uint32_t head = (sector / sectorsPerTrack) % heads;
    uint32_t inTrack = sector % sectorsPerTrack + 1;
    // Beyond what CHS reaches: the largest address, as partitioning tools write it.
    if (cylinder > 1023) {
        cylinder = 1023;
        head = 254;
        inTrack = 63;
    }
    at[0] = uint8_t(head);
    at[1] = uint8_t(inTrack | ((cylinder >> 2) & 0xC0));
    at[2] = uint8_t(cylinder & 0xFF);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace

std::array<uint8_t, 3> chsAddress(uint32_t sector, uint16_t heads, uint16_t sectorsPerTrack) {
    std::array<uint8_t, 3> chs{};
    putChs(chs.data(), sector, heads, sectorsPerTrack);
    return chs;
}

std::array<uint8_t, 512> masterBootRecord(const MbrPartition& partition, uint32_t diskSignature) {
    std::array<uint8_t, 512> sector{};
    std::copy(std::begin(kBootCode), std::end(kBootCode), sector.begin());
    put32(&sector[mbr::kDiskSignature], diskSignature);
    uint8_t* entry = &sector[mbr::kPartitionTable];
    entry[0] = partition.active ? 0x80 : 0x00;
    putChs(entry + 1, partition.firstSector, partition.heads, partition.sectorsPerTrack);
    entry[4] = partition.type;
    putChs(entry + 5, partition.firstSector + partition.sectorCount - 1, partition.heads,
           partition.sectorsPerTrack);
    put32(entry + 8, partition.firstSector);
    put32(entry + 12, partition.sectorCount);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

} // namespace kestrine
