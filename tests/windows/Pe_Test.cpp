// What the cross-built Tindral.dll files offer and need, read from the files
// with our own PE reader; the 32-bit DLL's calling convention read back from
// its code, since Wine cannot run 32-bit programs on every machine.
#include "tests/windows/Pe_File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Dll_Case {
    const char* label;
    const char* file;
    uint16_t machine;
    uint16_t magic;
    const char* objdump;
    // Bytes the callee removes from the stack (__stdcall on 32-bit only).
    int intto_float_pops, floatto_int_pops;
};

// The file in test output, not the case's bytes.
void PrintTo(const Dll_Case& c, std::ostream* out)
{
    *out << c.file;
}

const Dll_Case dll_cases[] = {
    {"x86", TINDRAL_X86_DLL, 0x014C, 0x10B, OBJDUMP_X86, 4, 8},
    {"x64", TINDRAL_X64_DLL, 0x8664, 0x20B, OBJDUMP_X64, 0, 0},
};

class TindralDll : public ::testing::TestWithParam<Dll_Case> {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(Read_Pe_File(GetParam().file, pe, error)) << error;
    }

    const Pe_Export* Find(const std::string& name) const
    {
        for (const auto& e : pe.exports)
            if (e.name == name)
                return &e;
        return nullptr;
    }

    Pe_File pe;
};

TEST_P(TindralDll, IsADllForItsMachine)
{
    EXPECT_EQ(pe.machine, GetParam().machine);
    EXPECT_EQ(pe.magic, GetParam().magic);
    EXPECT_TRUE(pe.characteristics & 0x2000) << "IMAGE_FILE_DLL not set";
}

TEST_P(TindralDll, ExportsExactlyTheTwoNamesAtTheirOrdinals)
{
    EXPECT_EQ(pe.export_name, "Tindral.dll");
    std::map<std::string, uint32_t> ordinals;
    for (const auto& e : pe.exports) {
        SCOPED_TRACE(e.name.empty() ? "ordinal " + std::to_string(e.ordinal) : e.name);
        EXPECT_FALSE(e.name.empty()) << "exported by ordinal only";
        EXPECT_FALSE(e.forwarded) << "forwarded to another DLL";
        const bool in_code = std::any_of(pe.code_ranges.begin(), pe.code_ranges.end(),
            [&](const auto& r) { return e.rva >= r.first && e.rva < r.second; });
        EXPECT_TRUE(in_code) << "address 0x" << std::hex << e.rva << " is not code";
        ordinals[e.name] = e.ordinal;
    }
    // Undecorated: no _InttoFloat@4 or InttoFloat@4 on 32-bit.
    EXPECT_EQ(ordinals, (std::map<std::string, uint32_t>{{"InttoFloat", 1}, {"FloattoInt", 2}}));
}

// KERNEL32 is the C run time's own need (its start-up and heap); the
// functions themselves call nothing.
TEST_P(TindralDll, ImportsOnlyTheCRunTime)
{
    bool has_crt = false;
    for (std::string dll : pe.imported_dlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const bool crt = dll == "msvcrt.dll" || dll == "ucrtbase.dll" || dll.rfind("api-ms-win-crt-", 0) == 0;
        has_crt = has_crt || crt;
        EXPECT_TRUE(crt || dll == "kernel32.dll") << dll << " is needed at run time";
    }
    EXPECT_TRUE(has_crt) << "no C run time imported";
}

// A disassembly line "    14b9:\tc2 04 00             \tret    $0x4": the
// bytes that return removes from the stack (0 for a plain ret), or -1 for
// any other instruction.
int Return_Pops(const std::string& line)
{
    std::size_t at = line.rfind('\t');
    if (at == std::string::npos || line.compare(at + 1, 3, "ret") != 0)
        return -1;
    at += 4;
    if (at < line.size() && (line[at] == 'l' || line[at] == 'q'))
        ++at;
    while (at < line.size() && line[at] == ' ')
        ++at;
    if (at == line.size())
        return 0;
    if (line.compare(at, 3, "$0x") != 0)
        return -1;
    std::size_t digits = 0;
    const int pops = std::stoi(line.substr(at + 3), &digits, 16);
    return line.find_first_not_of(' ', at + 3 + digits) == std::string::npos ? pops : -1;
}

// Bytes the first return instruction of an export removes from the stack,
// read from objdump's disassembly; -1 with `error` set when there is none.
int Bytes_Popped(const Dll_Case& c, const Pe_File& pe, const Pe_Export& e, std::string& error)
{
    uint32_t end = e.rva + 0x100;
    for (const auto& other : pe.exports)
        if (other.rva > e.rva)
            end = std::min(end, other.rva);
    char range[96];
    std::snprintf(range, sizeof range, "--start-address=0x%llx --stop-address=0x%llx",
                  (unsigned long long)(pe.image_base + e.rva), (unsigned long long)(pe.image_base + end));
    const std::string command = "LC_ALL=C " + std::string(c.objdump) + " -d " + range + " '" + c.file + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    if (!out) {
        error = "cannot run " + command;
        return -1;
    }
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out.get()))
        text += buffer;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const int popped = Return_Pops(text.substr(start, end - start));
        if (popped >= 0)
            return popped;
        start = end + 1;
    }
    error = "no return instruction in:\n" + text;
    return -1;
}

TEST_P(TindralDll, CalleeRemovesItsArgumentsOnlyOn32Bit)
{
    const struct {
        const char* name;
        int pops;
    } functions[] = {{"InttoFloat", GetParam().intto_float_pops}, {"FloattoInt", GetParam().floatto_int_pops}};
    for (const auto& f : functions) {
        SCOPED_TRACE(f.name);
        const Pe_Export* e = Find(f.name);
        ASSERT_NE(e, nullptr);
        std::string error;
        EXPECT_EQ(Bytes_Popped(GetParam(), pe, *e, error), f.pops) << error;
    }
}

// The reader's own soundness: every cut through the headers and a stride
// through the rest is either refused or read as the whole file is, never
// read past its end (the sanitizers watch).
TEST_P(TindralDll, TruncatedCopiesAreRefusedOrReadAlike)
{
    std::ifstream in(GetParam().file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4096u);
    for (std::size_t length = 0; length < bytes.size(); length += length < 4096 ? 1 : 61) {
        Pe_File cut;
        std::string error;
        if (!Read_Pe_Bytes(std::vector<unsigned char>(bytes.begin(), bytes.begin() + length), cut, error))
            continue;
        ASSERT_EQ(cut.exports.size(), pe.exports.size()) << "cut at " << length;
        for (std::size_t i = 0; i < cut.exports.size(); ++i)
            ASSERT_EQ(cut.exports[i].name, pe.exports[i].name) << "cut at " << length;
        ASSERT_EQ(cut.imported_dlls, pe.imported_dlls) << "cut at " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TindralDll, ::testing::ValuesIn(dll_cases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
