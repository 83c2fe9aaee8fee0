// SPDX-License-Identifier: MIT
// Several nodes in one game directory, and doors killed while they save.
// Real gorvex processes, each with its caller on pipes (the caller on the
// door's standard input and output, as a BBS runs native doors), play at
// the same time; afterwards every session's points are in the table once,
// each player has one slot, the daily counts hold one pair per session,
// the month changes once. Doors killed with SIGKILL at random moments of
// their save leave the table as it was before or after, never a mix.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door_process.h"
#include "game_helpers.h"
#include "gorvex.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::door_sys_for;
using testutil::DoorProcess;
using testutil::read_file;
using testutil::Row;
using testutil::table_image;
using testutil::table_rows;
using testutil::write_file;

constexpr const char* kMove = "Your Move (1-9)";
constexpr const char* kEnd = "Any Key...";

struct Tally {
    int32_t points = 0;
    int16_t wins = 0, loss = 0, ties = 0;
};

// One game with the die at 2: 'W' won, 'L' lost, 'T' tied; the last game
// of a session leads to the top ten.
bool play_game(DoorProcess& door, char outcome, bool last, Tally& tally) {
    const char* keys = outcome == 'W' ? "789" : outcome == 'L' ? "739" : "79624";
    for (const char* k = keys; *k; ++k) {
        if (!door.press(*k, k[1] ? kMove : kEnd)) return false;
    }
    if (outcome == 'W') {
        ++tally.wins;
        tally.points += 100;
    } else if (outcome == 'L') {
        ++tally.loss;
        tally.points -= 100;
    } else {
        ++tally.ties;
    }
    return door.press(' ', last ? "Press Any Key To Continue" : kMove);
}

// Text the door drew after the last cursor move to row;col, colours taken out.
std::string last_text_at(const std::string& bytes, const std::string& position) {
    const std::size_t at = bytes.rfind("\x1b[" + position + "H");
    if (at == std::string::npos) return "";
    std::string text;
    for (std::size_t i = at + position.size() + 3; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            text.push_back(bytes[i]);
            continue;
        }
        std::size_t end = i + 1;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end >= bytes.size() || bytes[end] != 'm') break;  // the next cursor move ends the text
        i = end;
    }
    return text;
}

// The session's own tallies and score as its board screen last showed them.
Tally shown_tally(const std::string& bytes) {
    Tally t;
    std::istringstream tallies(last_text_at(bytes, "3;5"));
    tallies >> t.wins >> t.loss >> t.ties;
    const std::string score = last_text_at(bytes, "14;1");
    const std::size_t colon = score.find("Score:");
    if (colon != std::string::npos) t.points = std::atoi(score.c_str() + colon + 6);
    return t;
}

class Nodes : public ::testing::Test {
protected:
    void SetUp() override { game = testutil::make_temp_dir(); }
    void TearDown() override { fs::remove_all(game); }
    std::string file(const std::string& name) const { return game + "/" + name; }
    std::string node(int i) {
        const std::string dir = "node" + std::to_string(i);
        fs::create_directories(game + "/" + dir);
        return dir;
    }
    std::string game;
};

// 16 doors at once, two sessions each, new and returning players.
TEST_F(Nodes, SixteenDoorsAtOnceLoseNothing) {
    write_file(file("GORVEX.CFG"), "2\n99\n");
    write_file(file("GORVEX2.DAT"), table_image({{"Player 0", 300, 3, 0, 0}, {"Player 3", -100, 0, 1, 0}}));
    constexpr int kDoors = 16;
    constexpr int kSessions = 2;
    const char* games[4] = {"WW", "WL", "LT", "TW"};

    struct Report {
        std::string name;
        Tally played;
        Tally shown;
        int level = -1;
        std::string why;
    };
    std::vector<Report> reports(kDoors * kSessions);
    std::vector<std::string> nodes;
    for (int i = 0; i < kDoors; ++i) nodes.push_back(node(i + 1));

    std::vector<std::thread> callers;
    for (int i = 0; i < kDoors; ++i) {
        callers.emplace_back([&, i] {
            for (int s = 0; s < kSessions; ++s) {
                Report& r = reports[i * kSessions + s];
                r.name = "Player " + std::to_string((i + 5 * s) % 7);
                write_file(game + "/" + nodes[i] + "/DOOR.SYS", door_sys_for(r.name));
                DoorProcess door(game, nodes[i]);
                if (!door.started() || !door.until("Do You Need Instructions?")) {
                    r.why = "no first question";
                    continue;
                }
                bool ok = door.press('\r', kMove);
                for (const char* g = games[(i + s) % 4]; ok && *g; ++g) ok = play_game(door, *g, !g[1], r.played);
                r.shown = shown_tally(door.seen());
                ok = ok && door.press(' ', "Hall Of Fame? (Y/n)") && door.press('n', "Thanks For Playing Gorvex !");
                if (!ok)
                    r.why = "stuck: " + door.seen().substr(door.seen().size() > 200 ? door.seen().size() - 200 : 0);
                r.level = door.wait();
            }
        });
    }
    for (auto& t : callers) t.join();

    std::map<std::string, Tally> expected{{"Player 0", {300, 3, 0, 0}}, {"Player 3", {-100, 0, 1, 0}}};
    std::map<std::string, int> sessions;
    for (const Report& r : reports) {
        ASSERT_EQ(r.level, 10) << r.name << " " << r.why;
        EXPECT_EQ(r.shown.points, r.played.points) << r.name;
        EXPECT_EQ(r.shown.wins, r.played.wins) << r.name;
        EXPECT_EQ(r.shown.loss, r.played.loss) << r.name;
        EXPECT_EQ(r.shown.ties, r.played.ties) << r.name;
        Tally& e = expected[r.name];
        e.points += r.shown.points;
        e.wins = static_cast<int16_t>(e.wins + r.shown.wins);
        e.loss = static_cast<int16_t>(e.loss + r.shown.loss);
        e.ties = static_cast<int16_t>(e.ties + r.shown.ties);
        ++sessions[r.name];
    }

    const std::vector<Row> stored = table_rows(read_file(file("GORVEX2.DAT")));
    std::map<std::string, int> slots;
    for (const Row& row : stored) {
        ++slots[row.name];
        const Tally& e = expected[row.name];
        EXPECT_EQ(row, (Row{row.name, e.points, e.wins, e.loss, e.ties}));
    }
    EXPECT_EQ(stored.size(), expected.size());
    for (const auto& [name, n] : slots) EXPECT_EQ(n, 1) << name << " has one slot";
    for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_GE(stored[i - 1].points, stored[i].points) << "ranked";

    // One well-formed pair per session, each caller's counts 1, 2, 3, ...
    std::istringstream users(read_file(file("GORUSERS.DAT")));
    std::map<std::string, int> counted;
    std::string name, count;
    int pairs = 0;
    while (std::getline(users, name) && std::getline(users, count)) {
        ++pairs;
        EXPECT_EQ(count, std::to_string(++counted[name])) << name;
    }
    EXPECT_EQ(pairs, kDoors * kSessions);
    EXPECT_EQ(counted, sessions);
}

// A run as root left a root-owned 0644 GORVEX.LCK that the BBS user's doors
// cannot open: eight of them at once, two sessions each, still lose nothing
// (they lock the game directory itself).
TEST_F(Nodes, RootOwnedLockFileEightDoorsAsAnotherUserLoseNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a root-owned lock and run doors as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    constexpr int kUser = 65534;  // nobody
    write_file(file("GORVEX.CFG"), "2\n99\n");
    write_file(file("GORVEX.LCK"), "");
    ASSERT_EQ(chmod(file("GORVEX.LCK").c_str(), 0644), 0);
    write_file(file("GORVEX2.DAT"), table_image({{"Player 0", 300, 3, 0, 0}}));
    ASSERT_EQ(chown(file("GORVEX2.DAT").c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(game.c_str(), 0777), 0);
    constexpr int kDoors = 8;
    constexpr int kSessions = 2;
    const char* games[4] = {"WW", "WL", "LT", "TW"};
    std::vector<std::string> nodes;
    for (int i = 0; i < kDoors; ++i) {
        nodes.push_back(node(i + 1));
        ASSERT_EQ(chmod((game + "/" + nodes.back()).c_str(), 0777), 0);
    }
    struct Played {
        std::string name;
        Tally shown;
        int level = -1;
        std::string why;
    };
    std::vector<Played> played(kDoors * kSessions);
    std::vector<std::thread> callers;
    for (int i = 0; i < kDoors; ++i) {
        callers.emplace_back([&, i] {
            for (int s = 0; s < kSessions; ++s) {
                Played& r = played[i * kSessions + s];
                r.name = "Player " + std::to_string((i + 3 * s) % 5);
                const std::string drop = game + "/" + nodes[i] + "/DOOR.SYS";
                write_file(drop, door_sys_for(r.name));
                chmod(drop.c_str(), 0666);
                DoorProcess door(game, nodes[i], {}, kUser);
                if (!door.started() || !door.until("Do You Need Instructions?")) {
                    r.why = "no first question: " + door.seen();
                    continue;
                }
                Tally tally;
                bool ok = door.press('\r', kMove);
                for (const char* g = games[(i + s) % 4]; ok && *g; ++g) ok = play_game(door, *g, !g[1], tally);
                r.shown = shown_tally(door.seen());
                ok = ok && door.press(' ', "Hall Of Fame? (Y/n)") && door.press('n', "Thanks For Playing Gorvex !");
                if (!ok) r.why = "stuck";
                r.level = door.wait();
            }
        });
    }
    for (auto& t : callers) t.join();

    std::map<std::string, Tally> expected{{"Player 0", {300, 3, 0, 0}}};
    for (const Played& r : played) {
        ASSERT_EQ(r.level, 10) << r.name << " " << r.why;
        Tally& e = expected[r.name];
        e.points += r.shown.points;
        e.wins = static_cast<int16_t>(e.wins + r.shown.wins);
        e.loss = static_cast<int16_t>(e.loss + r.shown.loss);
        e.ties = static_cast<int16_t>(e.ties + r.shown.ties);
    }
    const std::vector<Row> stored = table_rows(read_file(file("GORVEX2.DAT")));
    EXPECT_EQ(stored.size(), expected.size());
    for (const Row& row : stored) {
        const Tally& e = expected[row.name];
        EXPECT_EQ(row, (Row{row.name, e.points, e.wins, e.loss, e.ties}));
    }
    int pairs = 0;
    std::istringstream users(read_file(file("GORUSERS.DAT")));
    std::string name, count;
    while (std::getline(users, name) && std::getline(users, count)) ++pairs;
    EXPECT_EQ(pairs, kDoors * kSessions);
    struct stat st {};
    ASSERT_EQ(stat(file("GORVEX2.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kUser)) << "the table stays the BBS user's";
}

// The same caller on four nodes at the same instant, two sessions a day:
// exactly two get in.
TEST_F(Nodes, DailyLimitHoldsAcrossNodes) {
    write_file(file("GORVEX.CFG"), "1\n2\n");
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int i = 0; i < 4; ++i) {
        const std::string n = node(i + 1);
        write_file(game + "/" + n + "/DOOR.SYS", door_sys_for("Twin Caller"));
        doors.push_back(std::make_unique<DoorProcess>(game, n));
    }
    int admitted = 0, refused = 0;
    for (auto& door : doors) {
        const int which = door->until_any({"Do You Need Instructions?", "Maximum Turns Allowed Today"});
        ASSERT_GE(which, 0) << door->seen();
        if (which == 1) {
            ++refused;
            door->press('n', "Thanks For Using Gorvex!");
        } else {
            ++admitted;
            ASSERT_TRUE(door->press('\r', kMove));
            ASSERT_TRUE(door->press('q', "Press Any Key To Continue"));
            ASSERT_TRUE(door->press(' ', "Hall Of Fame? (Y/n)"));
            ASSERT_TRUE(door->press('n', "Thanks For Playing Gorvex !"));
        }
    }
    std::map<int, int> levels;
    for (auto& door : doors) ++levels[door->wait()];
    EXPECT_EQ(levels, (std::map<int, int>{{10, 2}, {12, 2}}));
    EXPECT_EQ(admitted, 2);
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(read_file(file("GORUSERS.DAT")), "Twin Caller\n1\nTwin Caller\n2\n");
}

// Six nodes start together on the first session of a new month (a stored
// day above any real one): one reset, one hall-of-fame line, and none of
// the six new sessions lost to a second reset.
TEST_F(Nodes, MonthChangesOnceForNodesStartingTogether) {
    write_file(file("GORVEX.CFG"), "1\n9\n");
    write_file(file("GORDATE2.DAT"), testutil::date_image(32));
    write_file(file("GORVEX2.DAT"), table_image({{"Old Leader", 900, 9, 0, 0}}));
    write_file(file("GORUSERS.DAT"), "Old Leader\n1\n");
    const std::string leader = "      February                Old Leader                           900   \n";
    write_file(file("TOPUSER.DAT"), leader);
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int i = 0; i < 6; ++i) {
        const std::string n = node(i + 1);
        write_file(game + "/" + n + "/DOOR.SYS", door_sys_for("New " + std::to_string(i)));
        doors.push_back(std::make_unique<DoorProcess>(game, n));
    }
    for (auto& door : doors) {
        ASSERT_TRUE(door->until("Do You Need Instructions?"));
        ASSERT_TRUE(door->press('\r', kMove));
        ASSERT_TRUE(door->press('q', "Press Any Key To Continue"));
        ASSERT_TRUE(door->press(' ', "Hall Of Fame? (Y/n)"));
        ASSERT_TRUE(door->press('n', "Thanks For Playing Gorvex !"));
    }
    for (auto& door : doors) EXPECT_EQ(door->wait(), 10);
    EXPECT_EQ(read_file(file("HALLFAME.DAT")), leader);
    std::vector<Row> stored = table_rows(read_file(file("GORVEX2.DAT")));
    EXPECT_EQ(stored.size(), 6u);
    for (const Row& row : stored) EXPECT_EQ(row.name.rfind("New ", 0), 0u) << row.name;
    const std::string users = read_file(file("GORUSERS.DAT"));
    for (int i = 0; i < 6; ++i) EXPECT_NE(users.find("New " + std::to_string(i) + "\n1\n"), std::string::npos);
    EXPECT_EQ(users.find("Old Leader"), std::string::npos);
    EXPECT_NE(read_file(file("GORDATE2.DAT")), testutil::date_image(32));
}

// The table's valid images while a session stores k wins of 100 points
// each over `before`: before itself, or before with the caller's row.
std::string image_with(const std::vector<Row>& before, const char* name, int k) {
    gorvex::ScoreTable table{};
    std::vector<Row> rows = before;
    rows.push_back({name, 100 * k, static_cast<int16_t>(k), 0, 0});
    const std::string unranked = table_image(rows);
    gorvex::decode_table(reinterpret_cast<const uint8_t*>(unranked.data()), unranked.size(), table);
    gorvex::rank_table(table);
    std::string image(gorvex::kTableBytes, '\0');
    gorvex::encode_table(table, reinterpret_cast<uint8_t*>(image.data()));
    return image;
}

// A door's save, in a child process that stores again and again, killed at
// a random moment: the table is always whole, the old one or a new one.
TEST_F(Nodes, KilledWhileSavingLeavesTheOldOrTheNewTable) {
    const std::vector<Row> before = {{"Ann", 250, 2, 0, 1}, {"Bob", 0, 0, 0, 0}, {"Cy", -100, 0, 1, 0}};
    const std::string before_image = table_image(before);
    std::mt19937 random(12345);
    int torn = 0, saved = 0;
    for (int round = 0; round < 40; ++round) {
        write_file(file("GORVEX2.DAT"), before_image);
        write_file(file("GORDATE2.DAT"), testutil::date_image(3));
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(game.c_str()) != 0) _exit(1);
            gorvex::reset_game_state();
            std::strcpy(ln_control.user_name, "Crash Caller");
            gorvex::date = 3;
            gorvex::read_dat_file();
            for (;;) {
                gorvex::score = 100;
                gorvex::wins = 1;
                gorvex::add_session();
                if (round % 2) {
                    gorvex::write_dat_file();
                } else {
                    gorvex::save_file();
                }
            }
        }
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const std::string now = read_file(file("GORVEX2.DAT"));
        ASSERT_EQ(now.size(), gorvex::kTableBytes) << "round " << round;
        if (now == before_image) continue;
        int k = -1;
        for (const Row& row : table_rows(now))
            if (row.name == "Crash Caller") k = row.wins;
        if (k >= 0 && (now == image_with(before, "Crash Caller", k) ||
                       (round % 2 == 0 && now == table_image([&] {
                                              std::vector<Row> rows = before;
                                              rows.push_back({"Crash Caller", 100 * k, static_cast<int16_t>(k), 0, 0});
                                              return rows;
                                          }())))) {
            ++saved;
            EXPECT_EQ(table_rows(now).size(), 4u);
        } else {
            ++torn;
        }
        EXPECT_EQ(read_file(file("GORDATE2.DAT")), testutil::date_image(3));
    }
    EXPECT_EQ(torn, 0);
    EXPECT_GT(saved, 0) << "some kills came after a save";
}

// Real doors killed at a random moment after the key that makes them store
// the ranked table: the table is the old one or the new one. Eight rounds
// at once, each in a game directory of its own.
TEST_F(Nodes, RealDoorKilledAtItsSave) {
    const std::vector<Row> before = {{"Ann", 250, 2, 0, 1}, {"Cy", -100, 0, 1, 0}};
    const std::vector<Row> after = {{"Ann", 250, 2, 0, 1}, {"Killed Caller", 100, 1, 0, 0}, {"Cy", -100, 0, 1, 0}};
    constexpr int kRounds = 8;
    std::vector<std::string> outcome(kRounds);
    std::vector<std::thread> rounds;
    for (int round = 0; round < kRounds; ++round) {
        rounds.emplace_back([&, round] {
            const std::string dir = game + "/round" + std::to_string(round);
            fs::create_directories(dir + "/node1");
            write_file(dir + "/GORVEX.CFG", "1\n99\n");
            write_file(dir + "/GORVEX2.DAT", table_image(before));
            write_file(dir + "/node1/DOOR.SYS", door_sys_for("Killed Caller"));
            DoorProcess door(dir, "node1");
            const bool ok = door.until("Do You Need Instructions?") && door.press('\r', kMove) &&
                            door.press('7', kMove) && door.press('8', kMove) && door.press('9', kEnd) &&
                            door.press(' ', "Press Any Key To Continue");
            if (!ok) {
                outcome[round] = "did not reach the top ten";
                return;
            }
            // The key after the top ten makes the door store; kill it in there.
            door.type(' ');
            std::this_thread::sleep_for(std::chrono::microseconds((round * 7919) % 6000));
            door.kill_now();
            const std::string now = read_file(dir + "/GORVEX2.DAT");
            const std::vector<Row> rows = table_rows(now);
            if (now.size() != gorvex::kTableBytes) outcome[round] = "size " + std::to_string(now.size());
            else if (rows == before) outcome[round] = "old";
            else if (rows == after) outcome[round] = "new";
            else outcome[round] = "a mix";
        });
    }
    for (auto& t : rounds) t.join();
    for (int round = 0; round < kRounds; ++round)
        EXPECT_TRUE(outcome[round] == "old" || outcome[round] == "new") << "round " << round << ": " << outcome[round];
}

}  // namespace
