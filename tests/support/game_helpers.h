// SPDX-License-Identifier: MIT
// Helpers for the game's tests: a caller that answers each wait for a key
// with the next key of a script, a game directory to run a session in, and
// running the whole session on the fakes until the door exits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace testutil {

// Feeds one key each time the door waits for input (a sleep has passed with
// the key queue empty). Local mode types on the sysop's keyboard, remote
// mode sends on the line. When the script has run out and the door keeps
// waiting, throws std::runtime_error so a test cannot hang.
class ScriptedCaller {
public:
    ScriptedCaller(lintel::FakePlatform& fp, std::string keys, bool remote = false);
    ~ScriptedCaller();
    // Runs just before key `index` would be fed; returning false ends the
    // script there (nothing more is fed).
    void at(std::size_t index, std::function<bool()> action) { actions_[index] = std::move(action); }
    std::size_t fed() const { return fed_; }
    // Runs at every look for input, whatever the script is doing.
    void watch(std::function<void()> watcher) { watcher_ = std::move(watcher); }

private:
    void poll();
    lintel::FakePlatform& fp_;
    std::string keys_;
    bool remote_;
    bool stopped_ = false;
    std::size_t fed_ = 0;
    int sleeps_seen_ = 0;
    int idle_waits_ = 0;
    std::map<std::size_t, std::function<bool()>> actions_;
    std::function<void()> watcher_;
};

// A fresh temporary directory made the current one; the old one restored
// (and the directory removed) at the end.
class GameDir {
public:
    GameDir();
    ~GameDir();
    GameDir(const GameDir&) = delete;
    GameDir& operator=(const GameDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool exists(const std::string& name) const;

private:
    std::string path_;
    std::string old_;
};

// Local midday of a date, as the clock's wall time (safe from time zones).
int64_t local_noon(int year, int month, int day);

struct CallerSetup {
    std::string name = "Test Caller";
    bool remote = false;
    bool ansi = true;
    bool avatar = false;  // a remote caller's AVATAR
};

// Starts the kit as the caller, then runs the door's whole session until it
// exits; returns the error level (-1 if gorvex_main returned instead). With
// keep_screen the door's last screen stays for the test to read.
int run_session(lintel::FakePlatform& fp, const CallerSetup& caller, std::vector<std::string> args = {},
                bool keep_screen = true);

// The bytes of the 9202-byte score table for the given rows (name, points,
// wins, losses, ties), the rest zero.
struct Row {
    std::string name;
    int32_t points = 0;
    int16_t wins = 0, loss = 0, ties = 0;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* os);
std::string table_image(const std::vector<Row>& rows);
// Rows in use of a stored table image.
std::vector<Row> table_rows(const std::string& image);
// A 2-byte date file.
std::string date_image(int16_t day);

// The names in a directory, sorted (none when it is not there).
std::vector<std::string> names_in(const std::string& dir);
// What is left in a game directory's PENDING: results, a journal, what was
// set aside; an empty DONE (applied results, deleted once the lock was let
// go) is not.
std::vector<std::string> pending_left(const std::string& pending);

}  // namespace testutil
