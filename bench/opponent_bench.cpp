// SPDX-License-Identifier: MIT
// Opponent benchmark: the computer's full search of its first move, for
// each of the caller's nine opening moves (eight empty cells, the whole game
// tree walked). Reports nodes (positions evaluated) and time per search.
//
// Usage: opponent_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gorvex.h"

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 200;
    long evaluated = 0;
    // Every evaluated reply draws one number; counting them counts nodes.
    gorvex::random_source = [&evaluated] {
        ++evaluated;
        return static_cast<int>(evaluated & 0x7FFF);
    };

    std::printf("%-6s %10s %12s %10s\n", "X at", "nodes", "us/search", "cell");
    double total_us = 0;
    long total_nodes = 0;
    for (int opening = 0; opening < 9; ++opening) {
        int16_t cell = -1;
        long nodes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repetitions; ++r) {
            std::memset(gorvex::board, 0, sizeof gorvex::board);
            gorvex::board[opening] = 1;
            gorvex::guard_down = 1;
            evaluated = 0;
            int16_t value = 0;
            cell = gorvex::best_move(-1, &value);
            nodes = evaluated + 1;
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / repetitions;
        total_us += us;
        total_nodes += nodes;
        std::printf("cell %d %10ld %12.1f %10d\n", opening + 1, nodes, us, cell + 1);
    }
    std::printf("mean   %10ld %12.1f\n", total_nodes / 9, total_us / 9);
    gorvex::random_source = nullptr;
    return 0;
}
