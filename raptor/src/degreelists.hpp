// Rows of a peeling decoder kept in one doubly linked list per count of open columns, so that
// moving a row to another count costs O(1) and the row with the fewest is found at a list head.
#pragma once

#include <cstdint>
#include <vector>

namespace raptor {

struct DegreeLists {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    DegreeLists(std::uint32_t rows, std::uint32_t max_degree) : head(max_degree + 1, kNone), next(rows), prev(rows) {}

    void link(std::uint32_t r, std::uint32_t d) {
        prev[r] = kNone;
        next[r] = head[d];
        if (head[d] != kNone) prev[head[d]] = r;
        head[d] = r;
    }
    void unlink(std::uint32_t r, std::uint32_t d) {
        if (prev[r] != kNone) next[prev[r]] = next[r];
        else head[d] = next[r];
        if (next[r] != kNone) prev[next[r]] = prev[r];
    }

    std::vector<std::uint32_t> head, next, prev;
};

}  // namespace raptor
