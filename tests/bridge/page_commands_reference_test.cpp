// The README's list of the page's commands against the dispatcher's table: every built-in
// command has one row, in table order, naming its parameters and its reply.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/detail/builtin_commands.h"

namespace {

struct Row {
    std::string name;
    std::vector<std::string> cells;  // the cells after the name
};

// The table rows between "<!-- page commands -->" and "<!-- end page commands -->" of text,
// without its header and rule rows.
std::vector<Row> referenceRows(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream lines(text);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line == "<!-- page commands -->") {
            inside = true;
            continue;
        }
        if (line == "<!-- end page commands -->") {
            break;
        }
        if (!inside || line.rfind("| `", 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        size_t start = 1;
        for (size_t bar = line.find(" | ", start); bar != std::string::npos;
             bar = line.find(" | ", start)) {
            cells.push_back(line.substr(start, bar - start));
            start = bar + 3;
        }
        cells.push_back(line.substr(start, line.size() - start - (line.ends_with(" |") ? 2 : 0)));
        Row row;
        const std::string& first = cells.front();
        const size_t open = first.find('`');
        const size_t close = first.find('`', open + 1);
        row.name = first.substr(open + 1, close - open - 1);
        row.cells.assign(cells.begin() + 1, cells.end());
        rows.push_back(row);
    }
    return rows;
}

TEST(Readme, PageCommandReferenceFollowsTheDispatcherTable) {
    std::ifstream file(std::string(MOX_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(file) << "README.md not readable";
    std::ostringstream text;
    text << file.rdbuf();
    const std::vector<Row> rows = referenceRows(text.str());

    std::vector<std::string> documented;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        documented.push_back(row.name);
        ASSERT_EQ(row.cells.size(), 2u) << "a row is: | `name` | parameters | reply or callback |";
        EXPECT_FALSE(row.cells[0].empty());
        EXPECT_FALSE(row.cells[1].empty());
    }
    std::vector<std::string> table;
    for (const bridge::detail::BuiltinCommand& command : bridge::detail::builtinCommands()) {
        table.push_back(command.name);
    }
    EXPECT_EQ(documented, table) << "README.md's \"The page's commands\" differs from the "
                                    "dispatcher's table (bridge/builtin_commands.cpp)";
}

}  // namespace
