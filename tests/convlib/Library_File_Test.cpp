// What the built libTindral.so offers and needs, read back with readelf.
#include "tests/support/Run.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <string>

namespace {

// Every field stays text as readelf prints it: section may be an index such as 11 or a word such
// as UND.
struct Dynamic_Symbol {
    std::string type, bind, visibility, section, name;
};

std::vector<Dynamic_Symbol> Dynamic_Symbols(const QString& file)
{
    const Run_Result r = Run_Program("readelf", {"--dyn-syms", "--wide", file}, {}, Tool_Environment());
    // ASSERT_TRUE needs a function returning void, so a failed run is only recorded here and
    // parsing goes on; the caller stops if the list is empty.
    EXPECT_TRUE(r.finished && r.exit_code == 0) << r.output.toStdString();
    // "  3: 0000000000001100     5 FUNC    GLOBAL DEFAULT   11 InttoFloat"
    static const QRegularExpression row(
        R"(^\s*\d+:\s+[0-9a-fA-F]+\s+\S+\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*(\S*))");
    std::vector<Dynamic_Symbol> symbols;
    for (const QString& line : r.output.split('\n')) {
        const auto m = row.match(line);
        // Headings do not match the row pattern, and the table's null entry has no name, so both
        // are skipped. The sample row yields FUNC, GLOBAL, DEFAULT, 11 and InttoFloat; its value
        // and size are matched but not captured.
        if (!m.hasMatch() || m.captured(5).isEmpty())
            continue;
        symbols.push_back({m.captured(1).toStdString(), m.captured(2).toStdString(),
                           m.captured(3).toStdString(), m.captured(4).toStdString(),
                           m.captured(5).toStdString()});
    }
    return symbols;
}

TEST(TindralLibraryFile, ExportsOnlyTheTwoFunctions)
{
    const auto symbols = Dynamic_Symbols(TINDRAL_FILE);
    ASSERT_FALSE(symbols.empty());
    std::set<std::string> defined;
    for (const auto& s : symbols) {
        if (s.section == "UND") {
            // Only the start-up files' optional hooks; the functions call nothing.
            EXPECT_EQ(s.bind, "WEAK") << s.name << " is needed from another library";
            continue;
        }
        // Inserted before the checks on its kind, so a stray data or weak symbol also shows up in
        // the comparison after the loop.
        defined.insert(s.name);
        EXPECT_EQ(s.type, "FUNC") << s.name;
        EXPECT_EQ(s.bind, "GLOBAL") << s.name;
        EXPECT_EQ(s.visibility, "DEFAULT") << s.name;
    }
    // Set equality fails on a missing name as well as on an extra one.
    EXPECT_EQ(defined, (std::set<std::string>{"FloattoInt", "InttoFloat"}));
}

TEST(TindralLibraryFile, NeedsOnlyTheCLibrary)
{
    const Run_Result r = Run_Program("readelf", {"--dynamic", "--wide", TINDRAL_FILE}, {}, Tool_Environment());
    ASSERT_TRUE(r.finished && r.exit_code == 0) << r.output.toStdString();
    static const QRegularExpression needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    std::set<std::string> libraries;
    for (auto it = needed.globalMatch(r.output); it.hasNext();)
        libraries.insert(it.next().captured(1).toStdString());
    // An output without NEEDED entries leaves the set empty and fails here too.
    EXPECT_EQ(libraries, std::set<std::string>{"libc.so.6"});
}

} // namespace
