// SPDX-License-Identifier: MIT
// The InterBBS league end to end: three boards (a coordinator and two
// members), each with its own game directory and its own real binkd on a
// free 127.0.0.1 port, the links protected by session passwords (CRAM-MD5
// only). Callers play real gorvex sessions on each board; each call's
// snapshot goes out through binkd, --league-sync merges it and the
// coordinator passes it on, and every board's --league-table comes out the
// same. A member's binkd is stopped and started again while a packet waits
// for it, and one board lives in the next month (libfaketime) while the
// others do not. Skipped with a message without binkd or libfaketime.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "door_process.h"
#include "league_run.h"
#include "test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::write_file;

constexpr const char* kFaketimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::string binkd_path() {
    for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// A port nothing listens on now (the kernel's pick, let go at once).
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    return ntohs(a.sin_port);
}

struct Board {
    std::string key;  // "100"
    std::string address;
    std::string name;
    std::string root;
    int port = 0;
    pid_t binkd = -1;
    std::vector<std::string> links;  // keys of the boards it has a link to
    std::string game() const { return root + "/game"; }
    std::string in() const { return root + "/in"; }
    std::string box(const std::string& to) const { return root + "/to-" + to; }
};

std::string password(const std::string& a, const std::string& b) {
    return "pw-" + (a == "100" ? b : a);  // one password per member's link
}

class League : public ::testing::Test {
protected:
    void SetUp() override {
        binkd = binkd_path();
        if (binkd.empty()) GTEST_SKIP() << "binkd is not installed (tools/install-deps.sh installs Debian's binkd)";
        root = testutil::make_temp_dir();
        boards["100"] = Board{"100", "21:1/100@gxnet", "The Hub", root + "/b100", free_port(), -1, {"101", "102"}};
        boards["101"] = Board{"101", "21:1/101@gxnet", "Board Two", root + "/b101", free_port(), -1, {"100"}};
        boards["102"] = Board{"102", "21:1/102@gxnet", "Board Three", root + "/b102", free_port(), -1, {"100"}};
        for (auto& [key, b] : boards) {
            for (const char* d : {"/game/node1", "/in", "/ns", "/tmp", "/outb"}) fs::create_directories(b.root + d);
            std::string cfg = "League = GXTEST\nAddress = " + b.address + "\nBoardName = " + b.name +
                              "\nCoordinator = 21:1/100@gxnet\nInbound = " + b.in() + "\n";
            std::string conf = "domain gxnet " + b.root + "/outb 21\naddress " + b.address + "\nsysname \"" + b.name +
                               "\"\nsysop \"Sysop\"\nlocation \"Test\"\nnodeinfo 115200,TCP,BINKP\n"
                               "bindaddr 127.0.0.1\niport " +
                               std::to_string(b.port) +
                               "\ncall-delay 1\nrescan-delay 1\nloglevel 4\nconlog 0\n"
                               "inbound " +
                               b.root + "/ns\ninbound-nonsecure " + b.root + "/ns\ntemp-inbound " + b.root +
                               "/tmp\nlog " + b.root + "/binkd.log\npid-file " + b.root + "/binkd.pid\n";
            for (const std::string& to : b.links) {
                const Board& peer = boards[to];
                fs::create_directories(b.box(to));
                cfg += "Link = " + peer.address + " " + password(key, to) + " " + b.box(to) + "\n";
                conf += "node " + peer.address + " -md 127.0.0.1:" + std::to_string(peer.port) + " " +
                        password(key, to) + " c " + b.box(to) + " " + b.in() + "\n";
            }
            write_file(b.game() + "/LEAGUE.CFG", cfg);
            write_file(b.game() + "/GORVEX.CFG", "1\n9\n");  // one game a session, nine sessions a day
            write_file(b.root + "/binkd.conf", conf);
        }
        for (auto& [key, b] : boards) start_binkd(b);
    }
    void TearDown() override {
        for (auto& [key, b] : boards) stop_binkd(b);
        if (!root.empty()) fs::remove_all(root);
    }

    void start_binkd(Board& b) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string conf = b.root + "/binkd.conf";
        char* argv[] = {binkd.data(), conf.data(), nullptr};
        if (posix_spawn(&b.binkd, binkd.c_str(), &actions, nullptr, argv, environ) != 0) b.binkd = -1;
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(b.binkd, 0);
    }
    void stop_binkd(Board& b) {
        if (b.binkd <= 0) return;
        kill(b.binkd, SIGTERM);
        waitpid(b.binkd, nullptr, 0);
        b.binkd = -1;
    }

    // One call: the caller's one game ('W', 'L' or 'T'), the top ten, the
    // league screen (returned), no hall of fame; error level 10.
    std::string session(const std::string& key, const std::string& caller, char outcome,
                        const std::vector<std::string>& env = {}) {
        const Board& b = boards[key];
        write_file(b.game() + "/node1/DOOR.SYS", testutil::door_sys_for(caller));
        testutil::DoorProcess door(b.game(), "node1", env);
        EXPECT_TRUE(door.started());
        EXPECT_TRUE(door.until("Do You Need Instructions? (y/N)")) << door.seen();
        EXPECT_TRUE(door.press('\r', "Your Move (1-9)"));
        const char* keys = outcome == 'W' ? "789" : outcome == 'L' ? "739" : "79624";
        for (const char* k = keys; *k; ++k)
            EXPECT_TRUE(door.press(*k, k[1] ? "Your Move (1-9)" : "Any Key...")) << door.seen();
        EXPECT_TRUE(door.press(' ', "Press Any Key To Continue"));
        EXPECT_TRUE(door.press(' ', "League Standings? (Y/n)")) << door.seen();
        const std::size_t from = door.seen().size();
        EXPECT_TRUE(door.press('\r', "Press Any Key To Continue"));
        const std::string screen = door.seen().substr(from);
        EXPECT_TRUE(door.press(' ', "Hall Of Fame? (Y/n)"));
        EXPECT_TRUE(door.press('n', "Thanks For Playing Gorvex !"));
        EXPECT_EQ(door.wait(), 10);
        return screen;
    }

    // Waits (bounded) until binkd has sent every packet in the board's out
    // boxes (but those for `offline`): binkd takes a file out of a box only
    // once the other side has it whole in its Inbound.
    bool delivered(const std::string& key, const std::string& offline = "", int ms = 90000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            bool empty = true;
            for (const std::string& to : boards[key].links)
                if (to != offline && gxl_in(boards[key].box(to)) > 0) empty = false;
            if (empty) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static std::size_t gxl_in(const std::string& dir) {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name[0] != '.' && name.substr(name.size() - 4) == ".gxl") ++n;
        }
        return n;
    }

    struct Result {
        int status = -1;
        std::string out, err;
    };
    Result gorvex(const std::string& args, const std::string& env = "") {
        const std::string out = root + "/cmd.out", err = root + "/cmd.err";
        const std::string command =
            "env " + env + " '" + std::string(GORVEX_BINARY) + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    }
    Result sync(const std::string& key, const std::string& env = "") {
        Result r = gorvex("--league-sync '" + boards[key].game() + "'", env);
        EXPECT_EQ(r.status, 0) << key << ": " << r.err;
        return r;
    }
    std::string table(const std::string& key, const std::string& month = "", const std::string& env = "") {
        const Result r = gorvex(
            "--league-table " + (month.empty() ? "" : "--month " + month + " ") + "'" + boards[key].game() + "'", env);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // Every board's table of this month is the expected one.
    void expect_tables(const std::string& expected, const char* when) {
        for (const char* key : {"100", "101", "102"}) EXPECT_EQ(table(key), expected) << key << " " << when;
    }

    std::string binkd, root;
    std::map<std::string, Board> boards;
};

TEST_F(League, StandingsTravelThroughBinkdToEveryBoard) {
    // Board Two: Alice wins. Its snapshot reaches the hub, which passes it on.
    std::string screen = session("101", "Alice", 'W');
    EXPECT_NE(screen.find("GORVEX League GXTEST - "), std::string::npos) << screen;
    EXPECT_NE(screen.find("* "), std::string::npos);
    ASSERT_TRUE(delivered("101"));
    sync("100");
    ASSERT_TRUE(delivered("100"));
    sync("102");

    // Board Three: Alice (another player of the same name) ties, Carol loses.
    session("102", "Alice", 'T');
    session("102", "Carol", 'L');
    ASSERT_TRUE(delivered("102"));
    sync("100");
    ASSERT_TRUE(delivered("100"));
    sync("101");
    // The hub's own caller: its snapshot goes to both members at once.
    screen = session("100", "Hubert", 'W');
    ASSERT_TRUE(delivered("100"));
    sync("101");
    sync("102");
    const std::string all =
        "1\t21:1/101@gxnet\tBoard Two\tAlice\t100\t1\t0\t0\n"  // equal points and wins: by name
        "2\t21:1/100@gxnet\tThe Hub\tHubert\t100\t1\t0\t0\n"
        "3\t21:1/102@gxnet\tBoard Three\tAlice\t0\t0\t0\t1\n"
        "4\t21:1/102@gxnet\tBoard Three\tCarol\t-100\t0\t1\t0\n";
    expect_tables(all, "after a call on each board");
    // On the hub's caller's screen: four rows, the hub's own marked.
    EXPECT_NE(screen.find("Hubert"), std::string::npos);
    EXPECT_NE(screen.find("Carol"), std::string::npos);
    EXPECT_NE(screen.find("* = players of this board"), std::string::npos);

    // Board Three goes offline; Board Two's new win waits in the hub's box.
    stop_binkd(boards["102"]);
    session("101", "Alice", 'W');
    ASSERT_TRUE(delivered("101"));
    sync("100");
    ASSERT_TRUE(delivered("100", "102"));
    EXPECT_EQ(gxl_in(boards["100"].box("102")), 1u) << "the packet for Board Three waits for it";

    EXPECT_EQ(table("102"), all) << "Board Three has not heard yet";
    const std::string later =
        "1\t21:1/101@gxnet\tBoard Two\tAlice\t200\t2\t0\t0\n"
        "2\t21:1/100@gxnet\tThe Hub\tHubert\t100\t1\t0\t0\n"
        "3\t21:1/102@gxnet\tBoard Three\tAlice\t0\t0\t0\t1\n"
        "4\t21:1/102@gxnet\tBoard Three\tCarol\t-100\t0\t1\t0\n";
    EXPECT_EQ(table("100"), later);
    start_binkd(boards["102"]);
    ASSERT_TRUE(delivered("100")) << "binkd delivers once Board Three is back";
    sync("102");
    expect_tables(later, "after Board Three came back");

    // Board Three lives in the next month (its clock says so); the others
    // do not. Its first call of the month sends the ended month's table
    // once more, then the new month's.
    if (access(kFaketimeLib, R_OK) != 0) {
        std::printf(
            "libfaketime is not installed (tools/install-deps.sh installs faketime): the month part is skipped\n");
        return;
    }
    const int now = gorvex::local_month(std::time(nullptr));
    const int next = now + 1;
    char when[64], month_text[24], this_text[24];
    std::snprintf(when, sizeof when, "@%04d-%02d-02 12:00:00", next / 12, next % 12 + 1);
    std::snprintf(month_text, sizeof month_text, "%04d-%02d", next / 12, next % 12 + 1);
    std::snprintf(this_text, sizeof this_text, "%04d-%02d", now / 12, now % 12 + 1);
    // The last call there was on the 28th: the day test starts a new month.
    write_file(boards["102"].game() + "/GORDATE2.DAT", std::string("\x1c\x00", 2));
    // A sanitised build wants its runtime first among the libraries: the
    // preloaded clock is let in ahead of it.
    const std::string asan = "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0";
    const std::vector<std::string> faked = {std::string("LD_PRELOAD=") + kFaketimeLib, std::string("FAKETIME=") + when,
                                            "FAKETIME_DONT_FAKE_MONOTONIC=1", asan};
    const std::string faked_env =
        "LD_PRELOAD=" + std::string(kFaketimeLib) + " 'FAKETIME=" + when + "' FAKETIME_DONT_FAKE_MONOTONIC=1 " + asan;
    screen = session("102", "Dora", 'W', faked);
    EXPECT_NE(screen.find("Dora"), std::string::npos);
    EXPECT_EQ(screen.find("Hubert"), std::string::npos) << "a new month starts empty but for this board's call";
    ASSERT_TRUE(delivered("102"));
    EXPECT_EQ(gxl_in(boards["100"].in()), 2u) << "the ended month's table again, then the new month's";
    sync("100");
    ASSERT_TRUE(delivered("100"));
    sync("101");
    const std::string next_table = "1\t21:1/102@gxnet\tBoard Three\tDora\t100\t1\t0\t0\n";
    EXPECT_EQ(table("100", month_text), next_table);
    EXPECT_EQ(table("101", month_text), next_table);
    EXPECT_EQ(table("102", "", faked_env), next_table) << "Board Three's own month";
    EXPECT_EQ(table("100"), later) << "the ended month keeps every board's rows";
    EXPECT_EQ(table("101", this_text), later);
    EXPECT_EQ(table("102", this_text, faked_env), later);
}

}  // namespace
