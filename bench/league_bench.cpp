// SPDX-License-Identifier: MIT
// League benchmark:
//  1. merging 10,000 parsed snapshots (50 boards, 200 snapshots each, 200
//     players in each, in a shuffled order) and ranking the month's table;
//     target 50 ms at most;
//  2. the real `gorvex --league-sync` over 10,000 packet files of those
//     boards in its Inbound (an all-to-all board with 50 links): wall time
//     and peak RSS (wait4); targets 2 s and 16 MB at most;
//  3. the end-of-call export, in process: a changed table of 200 players
//     sent to one out box and LEAGUE.DAT (50 boards over 13 months)
//     rewritten, fsyncs included; target 10 ms at most;
//  4. the caller's league screen on a tty line (a pty): the door's write
//     calls while it is drawn; target 1.
//
// Usage: league_bench [directory for the files, default a fresh one in /tmp]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fake_platform.h"
#include "gorvex.h"
#include "internal.h"
#include "league.h"
#include "league_run.h"
#include "platform.h"
#include "serial_lines.h"

namespace {

namespace fs = std::filesystem;
using namespace gorvex::league;
using Clock = std::chrono::steady_clock;

constexpr int kBoards = 50;
constexpr int kSnapshotsPerBoard = 200;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Address board_address(int b) {
    Address a;
    a.zone = 21;
    a.net = 1;
    a.node = static_cast<uint16_t>(100 + b);
    std::snprintf(a.domain, sizeof a.domain, "gxnet");
    return a;
}

Snapshot board_snapshot(int board, uint64_t seq, int month) {
    Snapshot s;
    s.month = month;
    s.origin = board_address(board);
    s.seq = seq;
    std::snprintf(s.board, sizeof s.board, "Board %d", board);
    s.rows.resize(kMaxRows);
    for (int p = 0; p < kMaxRows; ++p) {
        Row& r = s.rows[static_cast<std::size_t>(p)];
        std::snprintf(r.name, sizeof r.name, "Player %d of %d", p, board);
        r.points = static_cast<int32_t>((p * 37 + static_cast<int>(seq)) % 2000) - 1000;
        r.wins = static_cast<int16_t>(p % 17);
        r.loss = static_cast<int16_t>(p % 5);
        r.ties = static_cast<int16_t>(p % 3);
    }
    return s;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root =
        argc > 1 ? argv[1] : fs::temp_directory_path() / ("league-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    const int month = gorvex::local_month(std::time(nullptr));

    // 2 first, while this process is small: a forked child's peak RSS
    // counts what it shared with its parent before the exec.
    std::vector<std::pair<int, int>> order;
    for (int b = 0; b < kBoards; ++b)
        for (int s = 1; s <= kSnapshotsPerBoard; ++s) order.emplace_back(b, s);
    std::shuffle(order.begin(), order.end(), std::mt19937(28));
    const std::string game = root + "/game", in = root + "/in";
    fs::create_directories(game);
    fs::create_directories(in);
    std::string cfg = "League = BENCH\nAddress = 21:1/1@gxnet\nBoardName = Bench\nInbound = " + in + "\n";
    for (int b = 0; b < kBoards; ++b) {
        const std::string box = root + "/to-" + std::to_string(b);
        fs::create_directories(box);
        cfg += "Link = " + format_address(board_address(b)) + " pw" + std::to_string(b) + " " + box + "\n";
    }
    write(game + "/LEAGUE.CFG", cfg);
    int n = 0;
    {
        Packet packet;
        std::snprintf(packet.league, sizeof packet.league, "BENCH");
        parse_address("21:1/1@gxnet", 12, packet.to);
        for (const auto& [b, seq] : order) {
            packet.snapshot = board_snapshot(b, static_cast<uint64_t>(seq), month);
            packet.from = packet.snapshot.origin;
            std::snprintf(packet.password, sizeof packet.password, "pw%d", b);
            char name[32];
            std::snprintf(name, sizeof name, "/%08x.gxl", n++);
            write(in + name, encode_packet(packet));
        }
    }
    auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(GORVEX_BINARY, "gorvex", "--league-sync", game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double sync_ms = ms_since(start);
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(in)) left += e.is_regular_file() ? 1 : 0;
    std::printf(
        "--league-sync: %d files, exit %d, %zu left: %.0f ms wall (target <= 2000), %ld KB peak RSS "
        "(target <= 16384)\n",
        n, WIFEXITED(status) ? WEXITSTATUS(status) : -1, left, sync_ms, usage.ru_maxrss);

    // 1. The merge of the same snapshots, parsed, in the same order.
    std::vector<Snapshot> arrivals;
    arrivals.reserve(order.size());
    for (const auto& [b, seq] : order) arrivals.push_back(board_snapshot(b, static_cast<uint64_t>(seq), month));
    Store store;
    start = Clock::now();
    for (const Snapshot& s : arrivals) merge(store, s);
    const std::size_t rows = month_table(store, month).size();
    const double merge_ms = ms_since(start);
    std::printf(
        "merge: %zu snapshots (%d boards x %d players) into %zu kept, %zu rows ranked: %.1f ms (target <= 50)\n",
        arrivals.size(), kBoards, kMaxRows, store.kept.size(), rows, merge_ms);
    arrivals.clear();

    // 3. The end-of-call export, in process, in a game directory of its
    // own: LEAGUE.DAT of one month of the 50 boards, then of 13 months.
    const fs::path old = fs::current_path();
    lintel::FakePlatform fp;
    fp.clock.wall = std::time(nullptr);
    const std::string call = root + "/call";
    for (int months : {1, 13}) {
        fs::remove_all(call);
        fs::create_directories(call + "/box");
        write(call + "/LEAGUE.CFG",
              "League = BENCH\nAddress = 21:1/1@gxnet\nBoardName = Bench\nCoordinator = "
              "21:1/100@gxnet\nInbound = " +
                  in + "\nLink = 21:1/100@gxnet pw " + call + "/box\n");
        Store kept;
        for (int m = month - months + 1; m <= month; ++m)
            for (int b = 0; b < kBoards; ++b) merge(kept, board_snapshot(b, 1, m));
        write(call + "/LEAGUE.DAT", encode_store(kept));
        fs::current_path(call);
        gorvex::file = gorvex::ScoreTable{};
        gorvex::file.num_users = gorvex::kMaxPlayers;
        for (int p = 0; p < gorvex::kMaxPlayers; ++p)
            std::snprintf(gorvex::file.user[p], gorvex::kNameBytes, "Caller %d", p);
        constexpr int kCalls = 20;
        double worst = 0, total = 0;
        for (int i = 0; i < kCalls; ++i) {
            gorvex::file.new_score[i % gorvex::kMaxPlayers] += 100;  // each call changes the table
            ++fp.clock.wall;
            start = Clock::now();
            gorvex::league_end_of_call();
            const double t = ms_since(start);
            worst = std::max(worst, t);
            total += t;
        }
        std::size_t sent = 0;
        for (const auto& e : fs::directory_iterator(call + "/box")) sent += e.is_regular_file() ? 1 : 0;
        std::printf(
            "end-of-call export, %d month(s) of %d boards kept: %d calls, %zu packets, LEAGUE.DAT %ju bytes: "
            "%.2f ms mean, %.2f ms worst (target <= 10)\n",
            months, kBoards, kCalls, sent, static_cast<uintmax_t>(fs::file_size(call + "/LEAGUE.DAT")), total / kCalls,
            worst);
        fs::current_path(old);
    }
    // 4. The league screen on a tty line (a pty), as a caller sees it: the
    // write calls the door's thread makes from the caller's Enter to the
    // screen's last line (the kernel's count, /proc/<tid>/io).
    fs::current_path(call);
    lintel::platform() = lintel::Platform{};
    int master = -1, slave = -1;
    auto line = bench::pty_line(master, slave);
    if (!line) return 1;
    auto console = bench::start_kit_on(*line);
    const std::string door_io = "/proc/self/task/" + std::to_string(gettid()) + "/io";
    long long writes_before = -1, writes_after = -1, screen_bytes = 0;
    std::thread caller([&] {
        std::string seen;
        char buf[65536];
        std::size_t from = std::string::npos;
        while (writes_after < 0) {
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got <= 0) break;
            seen.append(buf, static_cast<std::size_t>(got));
            if (writes_before < 0 && seen.find("(Y/n)") != std::string::npos) {
                writes_before = bench::write_calls(door_io);
                from = seen.size();
                (void)!::write(master, "\r", 1);
            } else if (writes_before >= 0 && seen.find("Press Any Key To Continue", from) != std::string::npos) {
                writes_after = bench::write_calls(door_io);
                screen_bytes = static_cast<long long>(seen.size() - from);
                (void)!::write(master, " ", 1);
            }
        }
    });
    gorvex::show_league();
    caller.join();
    std::printf("league screen: %lld write call(s) for its %lld bytes (target 1)\n", writes_after - writes_before,
                screen_bytes);
    lintel::platform() = lintel::Platform{};
    line->deinit();
    close(slave);
    close(master);
    fs::current_path(old);
    if (argc <= 1) fs::remove_all(root);
    return 0;
}
