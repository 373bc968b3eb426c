#pragma once
// A small reader for what a Windows DLL offers and needs: the PE headers,
// the export directory and the import directory, read from the file itself.

#include <cstdint>
#include <string>
#include <vector>

struct Pe_Export {
    std::string name;      // empty for an export by ordinal only
    uint32_t ordinal = 0;  // biased: as GetProcAddress takes it
    uint32_t rva = 0;
    bool forwarded = false; // the address names another DLL's function
};

struct Pe_File {
    uint16_t machine = 0;         // IMAGE_FILE_MACHINE_*
    uint16_t characteristics = 0; // IMAGE_FILE_*
    uint16_t magic = 0;           // 0x10B for PE32, 0x20B for PE32+
    uint64_t image_base = 0;
    std::string export_name;      // the DLL's own name in its export directory
    uint32_t ordinal_base = 0;
    std::vector<Pe_Export> exports; // every address table entry in use
    std::vector<std::string> imported_dlls;
    // Executable section ranges, as RVAs [begin, end).
    std::vector<std::pair<uint32_t, uint32_t>> code_ranges;
};

// Reads `path`; on failure returns false and says why in `error`.
bool Read_Pe_File(const std::string& path, Pe_File& pe, std::string& error);
// The same for a file's bytes already in memory.
bool Read_Pe_Bytes(std::vector<unsigned char> bytes, Pe_File& pe, std::string& error);
