/*
 * Turns the bytes of a PE file into a Pe_File. Read_Pe_File loads the file and hands its bytes to
 * Read_Pe_Bytes, which wraps them in an Image and runs Read over it. Read must fill the image's
 * section table before it follows the export and import directories, because their addresses are
 * RVAs that the image maps to file offsets through that table. Failures in the parsing travel as
 * exceptions up to Read_Pe_Bytes, which turns them into false and a message.
 */
#include "tests/windows/Pe_File.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Filled by position in Read; all fields share one type, so a changed order would compile and
// silently mix them up.
struct Section {
    uint32_t rva, virtual_size, file_offset, file_size, characteristics;
};

constexpr uint32_t scn_mem_execute = 0x20000000;

// Every read is bounds-checked: a damaged file is an error, never a crash.
class Image {
public:
    explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    uint32_t U8(std::size_t at) const { return Need(at, 1), bytes_[at]; }
    uint32_t U16(std::size_t at) const { return Need(at, 2), bytes_[at] | bytes_[at + 1] << 8; }
    // Little-endian, built from two checked halves: bytes 50 45 00 00 give 0x00004550.
    uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
    uint64_t U64(std::size_t at) const { return U32(at) | uint64_t(U32(at + 4)) << 32; }

    std::vector<Section> sections;

    // Maps an RVA range to its file offset; the whole range must lie in one section. With a
    // section at RVA 0x1000, file offset 0x400 and file size 0x200, RVA 0x1010 gives 0x410.
    std::size_t Offset_Of(uint32_t rva, std::size_t length) const
    {
        for (const Section& s : sections) {
            // Either size can be the larger: file data is padded to the file alignment, while a
            // zero-filled tail exists in memory alone.
            const uint64_t size = std::max(s.virtual_size, s.file_size);
            // 64-bit sums, so an RVA close to 4 GB cannot wrap round and match.
            if (rva >= s.rva && uint64_t(rva) + length <= s.rva + size) {
                if (uint64_t(rva) - s.rva + length > s.file_size)
                    throw std::runtime_error("RVA beyond the section's file data");
                return s.file_offset + (rva - s.rva);
            }
        }
        throw std::runtime_error("RVA in no section");
    }

    uint32_t U16_At(uint32_t rva) const { return U16(Offset_Of(rva, 2)); }
    uint32_t U32_At(uint32_t rva) const { return U32(Offset_Of(rva, 4)); }

    std::string String_At(uint32_t rva) const
    {
        std::string text;
        // Just the first byte is mapped through the sections; the following ones are consecutive
        // file bytes, each checked by U8 against the end of the file.
        for (std::size_t at = Offset_Of(rva, 1);; ++at) {
            const char c = char(U8(at));
            if (c == '\0')
                return text;
            if (text.size() > 4096)
                throw std::runtime_error("unterminated name");
            text += c;
        }
    }

private:
    void Need(std::size_t at, std::size_t n) const
    {
        // Subtracts instead of forming at + n, which could overflow; the first test keeps the
        // subtraction from wrapping.
        if (at > bytes_.size() || n > bytes_.size() - at)
            throw std::runtime_error("read past the end of the file");
    }

    std::vector<unsigned char> bytes_;
};

void Read_Exports(const Image& image, uint32_t dir_rva, uint32_t dir_size, Pe_File& pe)
{
    if (dir_rva == 0)
        return;
    pe.export_name = image.String_At(image.U32_At(dir_rva + 12));
    pe.ordinal_base = image.U32_At(dir_rva + 16);
    const uint32_t functions = image.U32_At(dir_rva + 20);
    const uint32_t names = image.U32_At(dir_rva + 24);
    const uint32_t address_table = image.U32_At(dir_rva + 28);
    const uint32_t name_table = image.U32_At(dir_rva + 32);
    const uint32_t ordinal_table = image.U32_At(dir_rva + 36);
    // Ordinals are 16 bits wide, so 0x10000 entries is the ceiling; checked before the count sizes
    // an allocation below.
    if (functions > 0x10000 || names > functions)
        throw std::runtime_error("implausible export counts");

    std::vector<std::string> name_of(functions);
    for (uint32_t i = 0; i < names; ++i) {
        // The ordinal table holds zero-based indexes into the address table, without the base:
        // with base 1, index 0 is ordinal 1.
        const uint32_t index = image.U16_At(ordinal_table + 2 * i);
        if (index >= functions)
            throw std::runtime_error("export name points past the address table");
        // An empty string stands for "no name yet", which is also how an export by ordinal ends up
        // in the result.
        if (!name_of[index].empty())
            throw std::runtime_error("two names for one export");
        name_of[index] = image.String_At(image.U32_At(name_table + 4 * i));
    }
    for (uint32_t i = 0; i < functions; ++i) {
        const uint32_t rva = image.U32_At(address_table + 4 * i);
        if (rva == 0)
            continue; // a gap in the ordinals
        Pe_Export e;
        e.name = name_of[i];
        e.ordinal = pe.ordinal_base + i;
        e.rva = rva;
        // An address inside the export directory itself points to a forwarder string, not to code:
        // for a directory at 0x5000 of size 0x80, 0x5040 is forwarded and 0x5080 is not.
        e.forwarded = rva >= dir_rva && rva < dir_rva + dir_size;
        pe.exports.push_back(e);
    }
}

void Read_Imports(const Image& image, uint32_t dir_rva, Pe_File& pe)
{
    if (dir_rva == 0)
        return;
    for (uint32_t entry = dir_rva;; entry += 20) {
        const uint32_t name_rva = image.U32_At(entry + 12);
        const uint32_t thunks = image.U32_At(entry + 16);
        // The list carries no count; a descriptor with both fields zero ends it.
        if (name_rva == 0 && thunks == 0)
            return;
        if (pe.imported_dlls.size() > 1024)
            throw std::runtime_error("unterminated import directory");
        pe.imported_dlls.push_back(image.String_At(name_rva));
    }
}

void Read(Image& image, Pe_File& pe)
{
    if (image.U16(0) != 0x5A4D)
        throw std::runtime_error("no MZ header");
    const uint32_t pe_at = image.U32(0x3C);
    if (image.U32(pe_at) != 0x00004550)
        throw std::runtime_error("no PE signature");
    const std::size_t coff = pe_at + 4;
    pe.machine = uint16_t(image.U16(coff));
    const uint32_t section_count = image.U16(coff + 2);
    const uint32_t optional_size = image.U16(coff + 16);
    pe.characteristics = uint16_t(image.U16(coff + 18));

    const std::size_t opt = coff + 20;
    pe.magic = uint16_t(image.U16(opt));
    // PE32+ widens several fields to 8 bytes, so the image base and the directories sit at other
    // offsets than in PE32.
    std::size_t directories;
    if (pe.magic == 0x10B) {
        pe.image_base = image.U32(opt + 28);
        directories = opt + 96;
    } else if (pe.magic == 0x20B) {
        pe.image_base = image.U64(opt + 24);
        directories = opt + 112;
    } else {
        throw std::runtime_error("unknown optional header magic");
    }
    // The count is the 32-bit field just before the directories in both layouts.
    const uint32_t directory_count = image.U32(directories - 4);
    // Multiplied in 64 bits, since a count of 0x20000000 times 8 would wrap to 0 in 32. For PE32
    // with 16 directories, 96 + 128 = 224 bytes must fit.
    if (directories + 8 * uint64_t(directory_count) > opt + optional_size)
        throw std::runtime_error("data directories overrun the optional header");

    for (uint32_t i = 0; i < section_count; ++i) {
        // The section table starts where the optional header's declared size ends, whatever the
        // directory count.
        const std::size_t at = opt + optional_size + 40 * std::size_t(i);
        image.sections.push_back({image.U32(at + 12), image.U32(at + 8), image.U32(at + 20),
                                  image.U32(at + 16), image.U32(at + 36)});
        const Section& s = image.sections.back();
        if (s.characteristics & scn_mem_execute)
            pe.code_ranges.emplace_back(s.rva, s.rva + s.virtual_size);
    }

    // A directory beyond the count comes back as zeros, which both directory readers take as
    // absent.
    auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
        rva = size = 0;
        if (index < directory_count) {
            rva = image.U32(directories + 8 * index);
            size = image.U32(directories + 8 * index + 4);
        }
    };
    uint32_t rva, size;
    directory(0, rva, size);
    Read_Exports(image, rva, size, pe);
    directory(1, rva, size);
    Read_Imports(image, rva, pe);
}

} // namespace

bool Read_Pe_Bytes(std::vector<unsigned char> bytes, Pe_File& pe, std::string& error)
{
    // Cleared first, as the readers append to its vectors. After a failure it keeps whatever was
    // read up to that point.
    pe = Pe_File{};
    try {
        Image image(std::move(bytes));
        Read(image, pe);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool Read_Pe_File(const std::string& path, Pe_File& pe, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!Read_Pe_Bytes(std::move(bytes), pe, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
