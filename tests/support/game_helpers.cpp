// SPDX-License-Identifier: MIT
#include "game_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "gorvex.h"
#include "internal.h"
#include "test_util.h"

namespace testutil {

// Plays a scripted caller against a fake platform and holds the helpers for sessions, score tables
// and directories that go with it. The constructor hooks poll() to the serial port for a remote
// caller or to the console for a local one, so the door's own polling draws the keys out one at a
// time. run_session then runs the whole game in-process and turns its exit exception into an error
// level. The hooks capture this object, so it must stay in place while the session runs.
ScriptedCaller::ScriptedCaller(lintel::FakePlatform& fp, std::string keys, bool remote)
    : fp_(fp), keys_(std::move(keys)), remote_(remote), sleeps_seen_(fp.clock.sleeps) {
    if (remote_) {
        fp_.serial.on_status = [this](lintel::FakeSerial&) { poll(); };
    } else {
        fp_.console.on_poll = [this](lintel::FakeConsole&) { poll(); };
    }
}

// The platform may outlive the caller, and its hooks would then call into a destroyed object.
ScriptedCaller::~ScriptedCaller() {
    fp_.serial.on_status = nullptr;
    fp_.console.on_poll = nullptr;
}

void ScriptedCaller::poll() {
    if (watcher_) watcher_();
    // The door waits when time has passed since the last key was taken.
    const bool pending = remote_ ? !fp_.serial.incoming.empty() : !fp_.console.keys.empty();
    // A key goes in only when the last one has left both the platform's queue and the door's
    // buffer, and the clock has slept since the previous poll. Any other poll just records the
    // sleep count.
    if (pending || !lintel::buffer_empty() || fp_.clock.sleeps == sleeps_seen_) {
        sleeps_seen_ = fp_.clock.sleeps;
        return;
    }
    sleeps_seen_ = fp_.clock.sleeps;
    if (stopped_ || fed_ >= keys_.size()) {
        // Counts waits with nothing left to send, so a door that expects more input ends the test
        // with an exception instead of looping forever.
        if (++idle_waits_ > 20000) throw std::runtime_error("the door is still waiting after the script ended");
        return;
    }
    // An action is filed under the index of the key it precedes: one at 3 runs after three keys
    // have gone in and before the fourth. One filed at keys_.size() is never reached.
    auto action = actions_.find(fed_);
    if (action != actions_.end()) {
        // Moved out and erased before the call, so it runs once and may itself change actions_.
        auto run = std::move(action->second);
        actions_.erase(action);
        if (!run()) {
            // The key at fed_ is held back too, and later waits count as idle.
            stopped_ = true;
            return;
        }
    }
    const char key = keys_[fed_++];
    if (remote_) {
        fp_.serial.push(std::string(1, key));
    } else {
        fp_.console.push_key(static_cast<uint8_t>(key));
    }
}

GameDir::GameDir() : path_(make_temp_dir()), old_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path_);
}

GameDir::~GameDir() {
    std::error_code ec;
    // Leaves the directory before deleting it. The error_code overloads report failure without
    // throwing, as a destructor needs.
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
}

bool GameDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

int64_t local_noon(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // Lets mktime work out whether daylight saving applies on that date. March 9, 2024 goes in as
    // year 124, month 2, day 9.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

int run_session(lintel::FakePlatform& fp, const CallerSetup& caller, std::vector<std::string> args, bool keep_screen) {
    if (caller.remote) {
        fp.start_remote(38400, caller.ansi, caller.avatar);
    } else {
        fp.start_local();
        // Set after start_local, which is not given the ANSI choice as start_remote is.
        ln_control.user_ansi = caller.ansi ? 1 : 0;
    }
    std::snprintf(ln_control.user_name, sizeof ln_control.user_name, "%s", caller.name.c_str());
    ln_control.user_timelimit = 60;
    if (keep_screen) ln_control.ln_clear_on_exit = 0;
    std::vector<std::string> argv_text{"gorvex"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    // The closing null follows the C convention for argv and is not part of the count passed on.
    argv.push_back(nullptr);
    try {
        gorvex_main(static_cast<int>(argv_text.size()), argv.data());
    } catch (const lintel::ExitCalled& e) {
        return e.level;
    }
    // Reached only when the game returns without going through the exit call.
    return -1;
}

// The rows must fit the table's fixed arrays, as the loop sets no limit. Longer names are cut to
// kNameBytes - 1 characters.
std::string table_image(const std::vector<Row>& rows) {
    gorvex::ScoreTable table{};
    table.num_users = static_cast<int16_t>(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::snprintf(table.user[i], gorvex::kNameBytes, "%s", rows[i].name.c_str());
        table.new_score[i] = rows[i].points;
        table.num_wins[i] = rows[i].wins;
        table.num_loss[i] = rows[i].loss;
        table.num_ties[i] = rows[i].ties;
    }
    std::string image(gorvex::kTableBytes, '\0');
    gorvex::encode_table(table, reinterpret_cast<uint8_t*>(image.data()));
    return image;
}

std::vector<Row> table_rows(const std::string& image) {
    gorvex::ScoreTable table{};
    gorvex::decode_table(reinterpret_cast<const uint8_t*>(image.data()), image.size(), table);
    std::vector<Row> rows;
    for (int i = 0; i < table.num_users; ++i)
        rows.push_back({table.user[i], table.new_score[i], table.num_wins[i], table.num_loss[i], table.num_ties[i]});
    return rows;
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << '{' << row.name << ' ' << row.points << ' ' << row.wins << '/' << row.loss << '/' << row.ties << '}';
}

std::string date_image(int16_t day) {
    // Low byte first: day 300 (0x012C) gives 2C 01. The braces build a string of exactly two
    // characters, so day 5 keeps its zero byte.
    return std::string{static_cast<char>(day & 0xFF), static_cast<char>((day >> 8) & 0xFF)};
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> pending_left(const std::string& pending) {
    std::vector<std::string> names = names_in(pending);
    // DONE is left out when empty or absent, but stays in the list once it holds anything.
    if (names_in(pending + "/DONE").empty()) std::erase(names, "DONE");
    return names;
}

}  // namespace testutil
