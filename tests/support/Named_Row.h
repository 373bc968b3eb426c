#pragma once
// A row of a test table known by its name: test lists and failure messages
// show the name rather than the row's raw bytes.

#include <ostream>
#include <string>

struct Named_Row {
    const char* name;
};

inline std::ostream& operator<<(std::ostream& os, const Named_Row& row) { return os << row.name; }

// Names a table's cases after its rows.
inline constexpr auto Row_Name = [](const auto& info) { return std::string(info.param.name); };
