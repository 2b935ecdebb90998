/*
 * Checks how the code section that holds a program's entry point is found in PE and ELF images,
 * both as stored in a file and as loaded in memory. Small helpers write little-endian header
 * fields into byte vectors to build synthetic images, and the readers see these through a memory
 * device. A file device, the running program and its own executable cover the real cases. The
 * readers report the section containing the entry point as a start and a size: a file offset in
 * the file layout, or an address in the memory layout. Damaged images must throw with a fixed
 * message, and file-layout reads must leave the device where they found it.
 */
#include <system/ExecutablePath.h>
#include <system/ModuleImage.h>

#include <core/TException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the value low byte first, which is the byte order used by both formats as built here.
void Put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// ---------------------------------------------------------------------------------------------
// Synthetic PE images

struct PeSection {
    std::string name; // up to 8 bytes; 8 leaves no NUL
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawPointer;
};

struct PeLayout {
    bool pe32Plus = false;
    uint32_t entry = 0x1010;
    // Goes into e_lfanew. 0x80 leaves room beyond the 64-byte DOS header.
    int32_t ntHeadersOffset = 0x80;
    // With the default entry of 0x1010, .text matches: it starts at 0x1000 and holds 0x200 raw
    // bytes, so entries from 0x1000 to 0x11FF fall inside it. Its VirtualSize of 0x300 is larger,
    // to show that the raw size bounds the match.
    std::vector<PeSection> sections = {
        {".text", 0x1000, 0x300, 0x200, 0x400},
        {".data", 0x2000, 0x100, 0x200, 0x600},
    };
    // Sections the header claims beyond those written.
    uint16_t extraSectionCount = 0;
};

// The 4-byte signature, the 20-byte file header and the 224-byte PE32 optional header. PE32+ adds
// 16 bytes to the optional header.
constexpr size_t KNtHeadersSize = 248;

size_t SectionTableOffset(const PeLayout& layout) {
    // With the defaults this gives 0x80 + 248 = 376, so the two 40-byte section headers end at
    // 456.
    return static_cast<size_t>(layout.ntHeadersOffset) + KNtHeadersSize +
           (layout.pe32Plus ? 16 : 0);
}

// The headers the reader uses, filled as a linker would; raw section data is left zero and the
// image ends with the section table when that lies past the last section's data.
Bytes BuildPe(const PeLayout& layout) {
    // Example: with the defaults the table ends at 456, but the raw bytes of .data end at 0x600 +
    // 0x200 = 0x800, so the image is 2048 bytes long.
    const size_t tableEnd = SectionTableOffset(layout) + 40 * layout.sections.size();
    size_t end = tableEnd;
    for (const PeSection& section : layout.sections) {
        end = std::max<size_t>(end, size_t{section.rawPointer} + section.rawSize);
    }
    Bytes image(end, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // e_lfanew, at offset 60 of the DOS header, gives the position of the NT headers.
    Put32(image, 60, static_cast<uint32_t>(layout.ntHeadersOffset));
    const size_t nt = static_cast<size_t>(layout.ntHeadersOffset);
    std::memcpy(&image[nt], "PE\0\0", 4);
    Put16(image, nt + 4, 0x8664);
    // NumberOfSections can claim more headers than are written, so cases can make the reader look
    // past the written table.
    Put16(image, nt + 6, static_cast<uint16_t>(layout.sections.size() + layout.extraSectionCount));
    // SizeOfOptionalHeader and the optional-header magic are set together: 224 with 0x10B for
    // PE32, or 240 with 0x20B for PE32+.
    Put16(image, nt + 20, layout.pe32Plus ? 240 : 224);
    Put16(image, nt + 24, layout.pe32Plus ? 0x20B : 0x10B);
    // AddressOfEntryPoint is relative to the image base, just like each section's VirtualAddress.
    Put32(image, nt + 40, layout.entry);
    size_t at = SectionTableOffset(layout);
    for (const PeSection& section : layout.sections) {
        // Names are zero-padded to 8 bytes. A name of exactly 8 bytes therefore has no terminator.
        std::memcpy(&image[at], section.name.data(), std::min<size_t>(section.name.size(), 8));
        Put32(image, at + 8, section.virtualSize);
        Put32(image, at + 12, section.virtualAddress);
        Put32(image, at + 16, section.rawSize);
        Put32(image, at + 20, section.rawPointer);
        at += 40;
    }
    return image;
}

struct Expected {
    int64_t start;
    int64_t size;
    const char* name;
};

struct PeCase {
    const char* label;
    std::function<void(PeLayout&)> shape;
    std::optional<Expected> file;   // nullopt: no section contains the entry point
    std::optional<Expected> memory; // start relative to the base address
};

// Expected starts are shifted by base, so one table entry serves both the file layout (base 0) and
// the memory layout.
void ExpectSections(const std::vector<ImageSection>& actual,
                    const std::optional<Expected>& expected, int64_t base) {
    if (!expected) {
        EXPECT_TRUE(actual.empty());
        return;
    }
    // The assertion stops the check here, so actual[0] is never read from an empty result.
    ASSERT_EQ(actual.size(), 1u);
    EXPECT_EQ(actual[0].start, base + expected->start);
    EXPECT_EQ(actual[0].size, expected->size);
    EXPECT_EQ(actual[0].name.ToStdString(), expected->name);
}

class PeImageTest : public testing::TestWithParam<PeCase> {};

TEST_P(PeImageTest, FindsTheSectionOfTheEntryPoint) {
    const PeCase& c = GetParam();
    PeLayout layout;
    c.shape(layout);
    const Bytes image = BuildPe(layout);

    // A file read from wherever the device stands keeps that position.
    TImageMemoryDevice file(image.data(), image.size());
    ExpectSections(ReadFileImageSections(file), c.file, 0);
    EXPECT_EQ(file.Tell(), 0);

    // In memory, the device stands at the image's base address.
    constexpr int64_t KBase = 0x30;
    // The 0x30 bytes of filler before the image hold no valid header. The reader can only succeed
    // by starting at the device's current position.
    Bytes memory(KBase, 0xCC);
    memory.insert(memory.end(), image.begin(), image.end());
    TImageMemoryDevice loaded(memory.data(), memory.size());
    loaded.Seek(KBase);
    // In the memory layout the start is the base plus the section's virtual address, for example
    // 0x30 + 0x1000 for .text. The size is still the raw size, 0x200.
    ExpectSections(ReadImageSections(loaded, false), c.memory, KBase);
}

// EntryAtLastRawByte uses 0x11FF, the last of the 0x200 raw bytes of .text, and still matches.
// EntryPastRawData uses 0x1200, which is inside the VirtualSize of 0x300 but past SizeOfRawData,
// and matches nothing. EntryInSecondSection hits .data exactly at its start. A name with an
// embedded NUL is cut at that NUL, and an eight-byte name is read in full.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PeImageTest,
    testing::Values(
        PeCase{"Pe32", [](PeLayout&) {}, Expected{0x400, 0x200, ".text"},
               Expected{0x1000, 0x200, ".text"}},
        PeCase{"Pe32Plus", [](PeLayout& l) { l.pe32Plus = true; }, Expected{0x400, 0x200, ".text"},
               Expected{0x1000, 0x200, ".text"}},
        PeCase{"EntryInSecondSection", [](PeLayout& l) { l.entry = 0x2000; },
               Expected{0x600, 0x200, ".data"}, Expected{0x2000, 0x200, ".data"}},
        PeCase{"EntryAtLastRawByte", [](PeLayout& l) { l.entry = 0x11FF; },
               Expected{0x400, 0x200, ".text"}, Expected{0x1000, 0x200, ".text"}},
        // Within VirtualSize but past SizeOfRawData.
        PeCase{"EntryPastRawData", [](PeLayout& l) { l.entry = 0x1200; }, std::nullopt,
               std::nullopt},
        PeCase{"EntryBeforeEverySection", [](PeLayout& l) { l.entry = 0x10; }, std::nullopt,
               std::nullopt},
        PeCase{"NoSections", [](PeLayout& l) { l.sections.clear(); }, std::nullopt, std::nullopt},
        PeCase{"HeadersRightAfterDosHeader", [](PeLayout& l) { l.ntHeadersOffset = 64; },
               Expected{0x400, 0x200, ".text"}, Expected{0x1000, 0x200, ".text"}},
        PeCase{"NameOfEightBytes", [](PeLayout& l) { l.sections[0].name = "codeseg1"; },
               Expected{0x400, 0x200, "codeseg1"}, Expected{0x1000, 0x200, "codeseg1"}},
        PeCase{"NameInUtf8", [](PeLayout& l) { l.sections[0].name = "\xC3\xA9t\0xx"; },
               Expected{0x400, 0x200, "\xC3\xA9t"}, Expected{0x1000, 0x200, "\xC3\xA9t"}},
        // Reading stops at the match, so missing headers after it do no harm.
        PeCase{"SectionTableCutAfterTheMatch", [](PeLayout& l) { l.extraSectionCount = 5; },
               Expected{0x400, 0x200, ".text"}, Expected{0x1000, 0x200, ".text"}}),
    [](const testing::TestParamInfo<PeCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// Damaged PE images

struct DamagedCase {
    const char* label;
    std::function<Bytes()> image;
    const char* message;
};

// An empty shape keeps the default layout, so Valid() with no argument is the image every PE case
// above starts from.
Bytes Valid(const std::function<void(PeLayout&)>& shape = {}) {
    PeLayout layout;
    if (shape) {
        shape(layout);
    }
    return BuildPe(layout);
}

// Takes the image by value, so each case cuts its own copy.
Bytes Truncated(Bytes image, size_t size) {
    image.resize(size);
    return image;
}

class DamagedPeTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPeTest, ThrowsAndKeepsThePosition) {
    const DamagedCase& c = GetParam();
    const Bytes image = c.image();
    // Each damaged image is read in both layouts, each time from a fresh device standing at 0.
    for (const bool fileLayout : {true, false}) {
        SCOPED_TRACE(fileLayout ? "file layout" : "memory layout");
        TImageMemoryDevice device(image.data(), image.size());
        try {
            if (fileLayout) {
                ReadFileImageSections(device);
                EXPECT_EQ(device.Tell(), 0);
            } else {
                ReadImageSections(device, false);
            }
            ADD_FAILURE() << "no exception";
        } catch (const TException& e) {
            // The text must be the exact message. The key name shows the exception was raised with
            // free text.
            EXPECT_EQ(e.GetText().ToStdString(), c.message);
            EXPECT_EQ(e.GetKeyName().ToStdString(), "OnTheFlyText");
            // Only file-layout reads are checked for a restored position. The memory-layout branch
            // checks the message alone.
            if (fileLayout) {
                EXPECT_EQ(device.Tell(), 0);
            }
        }
    }
}

// The message shared by every case in which a read runs past the end of the data.
constexpr const char* KReadPast = "Read past end-of-data";

// Ten bytes without a signature give a read error rather than an invalid-image error, while 512
// bytes without one give the invalid-image error. Together these show that the 64-byte DOS header
// is read before its signature is checked. Cutting at 63 bytes ends inside that header, and
// cutting at 64 ends right after it. 0x80 + 247 stops one byte short of the 248-byte NT headers.
INSTANTIATE_TEST_SUITE_P(
    Images, DamagedPeTest,
    testing::Values(
        DamagedCase{"Empty", [] { return Bytes{}; }, KReadPast},
        DamagedCase{"ShorterThanDosHeader", [] { return Truncated(Valid(), 63); }, KReadPast},
        DamagedCase{"ShortWithoutMagic", [] { return Bytes(10, 'x'); }, KReadPast},
        DamagedCase{"WrongMagic",
                    [] {
                        Bytes image = Valid();
                        image[0] = 'Z';
                        image[1] = 'M';
                        return image;
                    },
                    "Invalid DOS image."},
        DamagedCase{"TextFile", [] { return Bytes(512, 'a'); }, "Invalid DOS image."},
        DamagedCase{"OnlyDosHeader", [] { return Truncated(Valid(), 64); }, KReadPast},
        DamagedCase{"CutInNtHeaders", [] { return Truncated(Valid(), 0x80 + 247); }, KReadPast},
        DamagedCase{"CutInPe32PlusExtra",
                    [] {
                        PeLayout layout;
                        layout.pe32Plus = true;
                        layout.sections.clear();
                        layout.extraSectionCount = 1;
                        // With no sections, the image ends at the table, at 0x80 + 264. The cut at
                        // 0x80 + 256 lands inside the 16 extra PE32+ bytes of the optional header.
                        return Truncated(BuildPe(layout), 0x80 + 248 + 8);
                    },
                    KReadPast},
        // The entry point lies in no section, so every header is read.
        DamagedCase{"CutInSectionHeader",
                    [] {
                        // With entry 0x9000 no section matches. The cut at 0x80 + 248 + 40 + 20 =
                        // 436 lies halfway through the second 40-byte header.
                        return Truncated(Valid([](PeLayout& l) { l.entry = 0x9000; }),
                                         0x80 + 248 + 40 + 20);
                    },
                    KReadPast},
        DamagedCase{"SectionTableBeyondTheFile",
                    [] {
                        PeLayout layout;
                        layout.entry = 0x9000;
                        layout.extraSectionCount = 3;
                        // The header claims five sections, but the cut leaves only the two that
                        // were written. The three claimed headers after them lie past the end.
                        return Truncated(BuildPe(layout), SectionTableOffset(layout) + 2 * 40);
                    },
                    KReadPast},
        DamagedCase{"NtHeadersBeyondTheFile",
                    [] {
                        Bytes image = Valid();
                        // Points e_lfanew a mebibyte into a 2048-byte image.
                        Put32(image, 60, 0x100000);
                        return image;
                    },
                    KReadPast},
        // Before the start of the image: before the device's start in the file layout.
        DamagedCase{"NtHeadersBeforeTheStart",
                    [] {
                        Bytes image = Valid();
                        // As a signed 32-bit offset this is -0x1000, before the start of the
                        // image.
                        Put32(image, 60, static_cast<uint32_t>(-0x1000));
                        return image;
                    },
                    KReadPast},
        DamagedCase{"MostNegativeNtHeadersOffset",
                    [] {
                        Bytes image = Valid();
                        // As a signed 32-bit offset this is the most negative value. The read must
                        // still fail as a read past the data.
                        Put32(image, 60, 0x80000000u);
                        return image;
                    },
                    KReadPast}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.label; });

TEST(PeImageTest, CheckDosHeaderPutsThePositionBack) {
    // Sixteen zero bytes come before a valid image. CheckDosHeader succeeds at offset 16, finds no
    // signature at 0, and runs out of data 10 bytes before the end. In all three cases it leaves
    // the position where it was.
    Bytes buffer(16, 0);
    const Bytes image = Valid();
    buffer.insert(buffer.end(), image.begin(), image.end());
    TImageMemoryDevice device(buffer.data(), buffer.size());

    device.Seek(16);
    EXPECT_NO_THROW(CheckDosHeader(device));
    EXPECT_EQ(device.Tell(), 16);

    device.Seek(0);
    EXPECT_THROW(CheckDosHeader(device), TException);
    EXPECT_EQ(device.Tell(), 0);

    device.Seek(static_cast<int64_t>(buffer.size()) - 10);
    EXPECT_THROW(CheckDosHeader(device), TException);
    EXPECT_EQ(device.Tell(), static_cast<int64_t>(buffer.size()) - 10);
}

// ---------------------------------------------------------------------------------------------
// Files

class TempFile {
public:
    explicit TempFile(const Bytes& content) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "module-image-XXXXXX").string();
        // mkstemp both creates a uniquely named file and opens it. Only the name is kept; the
        // content is written through a binary ofstream.
        const int descriptor = ::mkstemp(pattern.data());
        ::close(descriptor);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(ImageFileDeviceTest, ReadsAPeImageFromAFile) {
    // A PE32+ image read through real file I/O. The raw data of .text still starts at 0x400.
    const TempFile file(Valid([](PeLayout& l) { l.pe32Plus = true; }));
    TImageFileDevice device{kestrun::filesystem::path(file.Path())};
    const std::vector<ImageSection> sections = ReadFileImageSections(device);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].start, 0x400);
    EXPECT_EQ(sections[0].size, 0x200);
    EXPECT_EQ(device.Tell(), 0);
}

TEST(ImageFileDeviceTest, ReadsNothingOutsideTheFile) {
    const TempFile file(Bytes{1, 2, 3, 4, 5});
    TImageFileDevice device{kestrun::filesystem::path(file.Path())};
    unsigned char buffer[8] = {};
    int32_t countRead = -1;

    // From offset 3 of a 5-byte file only 2 bytes remain. Read still succeeds with countRead set
    // to 2, and the position moves to the end.
    device.Seek(3);
    EXPECT_TRUE(device.Read(buffer, 8, &countRead));
    EXPECT_EQ(countRead, 2);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(device.Tell(), 5);

    // A negative position, the end itself and a position far past it all give zero bytes rather
    // than a failed Read.
    for (const int64_t position : {int64_t{-1}, int64_t{5}, int64_t{1} << 62}) {
        device.Seek(position);
        EXPECT_TRUE(device.Read(buffer, 8, &countRead));
        EXPECT_EQ(countRead, 0) << position;
    }
    // Five bytes cannot hold a DOS header, so reading the sections throws.
    EXPECT_THROW(ReadFileImageSections(device), TException);
}

TEST(ImageFileDeviceTest, AMissingFileThrows) {
    // The file is opened in the constructor, which throws when the file is missing.
    EXPECT_THROW(TImageFileDevice(kestrun::filesystem::path("/nonexistent/module-image")),
                 TException);
}

// ---------------------------------------------------------------------------------------------
// Synthetic ELF images: a null section, .text, .bss and the section-name table.

struct ElfLayout {
    // textAddress plus 0x10, inside the 0x100 bytes of .text.
    uint64_t entry = 0x401010;
    uint64_t textAddress = 0x401000;
    uint64_t textSize = 0x100;
    uint32_t textType = SHT_PROGBITS;
    // Goes into e_shoff. When unset, it points at the table written after the name table.
    std::optional<uint64_t> sectionTableOffset; // default: after the data
    uint16_t sectionCount = 4;
    uint16_t nameTableIndex = 3;
    // An offset into KNames. At offset 1 starts ".text".
    uint32_t textName = 1;
    unsigned char elfClass = ELFCLASS64;
};

constexpr uint64_t KTextOffset = 0x200;
// 22 bytes including the final NUL: ".text" at offset 1, ".bss" at 7 and ".shstrtab" at 12. These
// are the sh_name values used below.
constexpr char KNames[] = "\0.text\0.bss\0.shstrtab";

Bytes BuildElf(const ElfLayout& layout) {
    // The layout is the file header at 0, the .text data at 0x200, the names right after it, then
    // four 64-byte section headers. With the defaults, the names are at 0x300, the table at 0x316,
    // and the image is 0x416 bytes long.
    const uint64_t namesOffset = KTextOffset + layout.textSize;
    const uint64_t tableOffset = namesOffset + sizeof KNames;
    Bytes image(tableOffset + 4 * sizeof(Elf64_Shdr), 0);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = layout.elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_entry = layout.entry;
    // value_or lets a case point e_shoff anywhere while the written table stays where it is.
    header.e_shoff = layout.sectionTableOffset.value_or(tableOffset);
    header.e_ehsize = sizeof header;
    header.e_shentsize = sizeof(Elf64_Shdr);
    // e_shnum can claim more or fewer headers than the four that are written.
    header.e_shnum = layout.sectionCount;
    header.e_shstrndx = layout.nameTableIndex;
    std::memcpy(image.data(), &header, sizeof header);

    // Index 0 stays all zero, as the null section.
    Elf64_Shdr sections[4] = {};
    // PROGBITS with the alloc and exec flags, and its data in the file at 0x200.
    sections[1] = {layout.textName,
                   layout.textType,
                   SHF_ALLOC | SHF_EXECINSTR,
                   layout.textAddress,
                   KTextOffset,
                   layout.textSize,
                   0,
                   0,
                   16,
                   0};
    // .bss is NOBITS: it takes addresses but no bytes in the file.
    sections[2] = {7, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 0x402000, namesOffset, 0x1000, 0, 0, 8, 0};
    // The section-name table, which e_shstrndx names by default.
    sections[3] = {12, SHT_STRTAB, 0, 0, namesOffset, sizeof KNames, 0, 0, 1, 0};
    std::memcpy(&image[namesOffset], KNames, sizeof KNames);
    std::memcpy(&image[tableOffset], sections, sizeof sections);
    // Fills .text with a counting pattern, so its bytes differ from the zero filler around them.
    for (uint64_t i = 0; i < layout.textSize; ++i) {
        image[KTextOffset + i] = static_cast<unsigned char>(i);
    }
    return image;
}

struct ElfCase {
    const char* label;
    std::function<void(ElfLayout&)> shape;
    // nullopt means no section is reported.
    std::optional<Expected> file;
    const char* message; // when it throws
};

class ElfImageTest : public testing::TestWithParam<ElfCase> {};

TEST_P(ElfImageTest, FindsTheSectionOfTheEntryPoint) {
    const ElfCase& c = GetParam();
    ElfLayout layout;
    c.shape(layout);
    const Bytes image = BuildElf(layout);
    TImageMemoryDevice device(image.data(), image.size());
    try {
        // Through the format-sniffing entry, as the start-up report reads the program's file.
        const std::vector<ImageSection> sections = ReadFileImageSections(device);
        EXPECT_EQ(c.message, nullptr);
        ExpectSections(sections, c.file, 0);
    } catch (const TException& e) {
        // A throw is expected only when the case names a message. e.What() shows the text of any
        // throw that was not expected.
        ASSERT_NE(c.message, nullptr) << e.What();
        EXPECT_EQ(e.GetText().ToStdString(), c.message);
    }
    // Checked after both outcomes: success and throw alike must leave the device at 0.
    EXPECT_EQ(device.Tell(), 0);
}

// .text covers [0x401000, 0x401100), so 0x401000 matches and 0x401100 does not. A .text of type
// NOBITS, or an entry inside .bss, gives no section. A name index of 7 lies beyond the four
// headers, and a name offset of 0x5000 lies beyond the 22-byte table; both are invalid.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ElfImageTest,
    testing::Values(
        ElfCase{"Valid", [](ElfLayout&) {}, Expected{0x200, 0x100, ".text"}, nullptr},
        ElfCase{"EntryAtFirstByte", [](ElfLayout& l) { l.entry = 0x401000; },
                Expected{0x200, 0x100, ".text"}, nullptr},
        ElfCase{"EntryJustPastTheSection", [](ElfLayout& l) { l.entry = 0x401100; }, std::nullopt,
                nullptr},
        ElfCase{"EntryInBss", [](ElfLayout& l) { l.entry = 0x402010; }, std::nullopt, nullptr},
        ElfCase{"SectionNotInTheFile", [](ElfLayout& l) { l.textType = SHT_NOBITS; }, std::nullopt,
                nullptr},
        ElfCase{"SectionEndsPastTheAddressSpace",
                [](ElfLayout& l) {
                    // The section starts 0x11 below 2^64, so its 0x100 bytes would wrap. The entry
                    // at 2^64 - 2 still has to match.
                    l.textAddress = ~uint64_t{0} - 0x10;
                    l.entry = ~uint64_t{0} - 1;
                },
                Expected{0x200, 0x100, ".text"}, nullptr},
        ElfCase{"NoSectionTable",
                [](ElfLayout& l) {
                    // With e_shoff and e_shnum both 0, the image has no section table. The result
                    // is empty, not an error.
                    l.sectionTableOffset = 0;
                    l.sectionCount = 0;
                },
                std::nullopt, nullptr},
        ElfCase{"ThirtyTwoBit", [](ElfLayout& l) { l.elfClass = ELFCLASS32; }, std::nullopt,
                "Invalid ELF image."},
        ElfCase{"SectionTableBeyondTheFile", [](ElfLayout& l) { l.sectionTableOffset = 0x100000; },
                std::nullopt, KReadPast},
        ElfCase{"SectionTableAtTheEndOfTheOffsets",
                [](ElfLayout& l) { l.sectionTableOffset = ~uint64_t{0} - 8; }, std::nullopt,
                KReadPast},
        ElfCase{"MoreSectionsThanStored",
                [](ElfLayout& l) {
                    // With entry 0 nothing matches, so all nine claimed headers are read. The five
                    // that are not stored run past the data.
                    l.sectionCount = 9;
                    l.entry = 0;
                },
                std::nullopt, KReadPast},
        ElfCase{"NameTableIndexOutOfRange", [](ElfLayout& l) { l.nameTableIndex = 7; },
                std::nullopt, "Invalid ELF image."},
        ElfCase{"NameOutsideTheNameTable", [](ElfLayout& l) { l.textName = 0x5000; }, std::nullopt,
                "Invalid ELF image."}),
    [](const testing::TestParamInfo<ElfCase>& info) { return info.param.label; });

TEST(ElfImageTest, TruncatedImagesThrowAtEveryCut) {
    const Bytes image = BuildElf({});
    // The section table is the last 256 bytes of the image.
    const size_t tableOffset = image.size() - 4 * sizeof(Elf64_Shdr);
    // Inside the file header, and inside each of the section headers read before the match.
    for (const size_t cut :
         {size_t{0}, size_t{4}, size_t{63}, tableOffset, tableOffset + sizeof(Elf64_Shdr) + 10}) {
        // Cuts at 0, 4 and 63 fall inside the 64-byte file header. Cutting at tableOffset removes
        // the whole table, and tableOffset + 74 ends 10 bytes into the .text header, the second
        // header read.
        const Bytes truncated = Truncated(image, cut);
        TImageMemoryDevice device(truncated.data(), truncated.size());
        try {
            ReadElfImageSections(device, true);
            ADD_FAILURE() << "no exception at " << cut;
        } catch (const TException& e) {
            EXPECT_EQ(e.GetText().ToStdString(), KReadPast) << cut;
        }
    }
}

TEST(ElfImageTest, MemoryLayoutCountsOnlyLoadedSections) {
    const Bytes image = BuildElf({});
    // The bias is added to each section address, so .text is expected at 0x7f0000401000.
    constexpr uint64_t KBias = 0x7f0000000000;
    const uint64_t text = KBias + 0x401000;
    struct Case {
        std::vector<ImageAddressRange> loaded;
        bool found;
    };
    // A section counts only when one mapped range covers all of [text, text + 0x100). The first
    // range covers it, and so does a range exactly equal to it. No ranges, a range one byte short
    // at the end, a range one byte late at the start, and a range at the top of the address space
    // do not.
    const Case cases[] = {
        {{{KBias + 0x400000, 0x2000}}, true},
        {{{0, 0x1000}, {text, 0x100}}, true},
        {{}, false},
        {{{text, 0xFF}}, false},       // the section's last byte is not mapped
        {{{text + 1, 0x1000}}, false}, // nor its first
        {{{~uint64_t{0} - 4, 4}}, false},
    };
    for (const Case& c : cases) {
        TImageMemoryDevice device(image.data(), image.size());
        const std::vector<ImageSection> sections =
            ReadElfImageSections(device, false, KBias, c.loaded);
        ASSERT_EQ(sections.size(), c.found ? 1u : 0u);
        if (c.found) {
            // In the memory layout the start is the loaded address, bias included, rather than a
            // file offset.
            EXPECT_EQ(sections[0].start, static_cast<int64_t>(text));
            EXPECT_EQ(sections[0].size, 0x100);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The running program

int FunctionOfThisProgram() {
    return 42;
}

TEST(ModuleImageTest, TheRunningProgramMatchesItsFile) {
    // Reads the sections of the program now running, from memory.
    const std::vector<ImageSection> loaded = ReadModuleImage();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name.ToStdString(), ".text");
    EXPECT_GT(loaded[0].size, 0);

    // This program's own code lies in that section.
    const auto code = reinterpret_cast<uintptr_t>(&FunctionOfThisProgram);
    // A function of this program must lie within [start, start + size) of the reported section.
    EXPECT_GE(code, static_cast<uintptr_t>(loaded[0].start));
    EXPECT_LT(code, static_cast<uintptr_t>(loaded[0].start + loaded[0].size));

    // The same program's file on disk, read in the file layout.
    TImageFileDevice file(GetExecutablePath());
    const std::vector<ImageSection> stored = ReadFileImageSections(file);
    ASSERT_EQ(stored.size(), 1u);
    // Name and size agree between the two layouts. Only the start differs: a file offset here, an
    // address in memory.
    EXPECT_EQ(stored[0].name, loaded[0].name);
    EXPECT_EQ(stored[0].size, loaded[0].size);

    // The code in memory is the code in the file, byte for byte.
    std::vector<char> fromFile(static_cast<size_t>(stored[0].size));
    // The stored start is a file offset, so the device seeks there to read the stored bytes.
    file.Seek(stored[0].start);
    int32_t countRead = 0;
    ASSERT_TRUE(file.Read(fromFile.data(), static_cast<int32_t>(fromFile.size()), &countRead));
    ASSERT_EQ(countRead, stored[0].size);
    // loaded[0].start is an address in this process, so the loaded code is read directly as
    // memory.
    EXPECT_EQ(std::memcmp(fromFile.data(), reinterpret_cast<const void*>(loaded[0].start),
                          fromFile.size()),
              0);
}

} // namespace
