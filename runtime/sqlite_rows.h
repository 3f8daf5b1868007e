// Queries that tell a query that found no row from one that failed.
#pragma once

#include <functional>
#include <span>

namespace quorin {

// Runs the query of `sql` with `values` bound, and calls `take` with the statement at each row.
// Returns SQLITE_OK once every row was seen, none being fine, or SQLite's code for the failure.
int sqlite_for_each_row(void* db, const char* sql, std::span<const char* const> values,
                        const std::function<void(void* row)>& take);

}  // namespace quorin
