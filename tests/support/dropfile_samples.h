// SPDX-License-Identifier: MIT
// Small drop files of every format, as a BBS would write them, and a node
// directory to put them in, for the drop-file, start-up and shutdown tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "internal.h"
#include "test_util.h"

namespace samples {

// Lines joined, each followed by the line end.
inline std::string lines(std::initializer_list<std::string> text, const std::string& eol = "\r\n") {
    std::string out;
    for (const std::string& l : text) out += l + eol;
    return out;
}

inline std::string dorinfo(const std::string& first = "ZAPHOD", const std::string& com = "COM2",
                           const std::string& baud = "38400 BAUD,N,8,1") {
    return lines(
        {"The Heart Of Gold", "Trillian", "Astra", com, baud, "0", first, "Beeblebrox", "Betelgeuse", "1", "30", "90"});
}

inline std::string chain_txt(const std::string& seconds = "    5400.00", const std::string& speed = "38400") {
    return lines({"7",
                  "Zaphod",
                  "Zaphod Beeblebrox",
                  "Nocall",
                  "21",
                  "M",
                  "1500.00",
                  "03/09/24",
                  "80",
                  "24",
                  "30",
                  "0",
                  "0",
                  "1",
                  "1",
                  seconds,
                  "C:\\BBS\\GEN\\",
                  "C:\\BBS\\DATA\\",
                  "SYSOP.LOG",
                  speed,
                  "2",
                  "0",
                  "Secret",
                  "1",
                  "K25",
                  "K26",
                  "K27",
                  "K28",
                  "K29",
                  "K30"});
}

inline std::string sfdoors_dat(const std::string& ansi = "TRUE", const std::string& eol = "\r\n") {
    return lines({"7",
                  "Zaphod Beeblebrox",
                  "Secret",
                  "Zaphod",
                  "38400",
                  "2",
                  "90",
                  "19:30",
                  "C:\\BBS\\GEN\\",
                  ansi,
                  "30",
                  "4",
                  "9",
                  "K14",
                  "K15",
                  "K16",
                  "FALSE",
                  "K18",
                  "K19",
                  "K20",
                  "TRUE",
                  "K22",
                  "K23",
                  "K24",
                  "K25",
                  "K26",
                  "K27",
                  "12",
                  "340",
                  "560",
                  "555-1234",
                  "Betelgeuse"},
                 eol);
}

// A long-form DOOR.SYS of 32 lines: the 30 the kit reads and two more.
inline std::string door_sys(const std::string& com = "COM1:", const std::string& baud = "38400",
                            const std::string& minutes = "90") {
    return lines({com,          "38400",    "8",        "1",      baud,
                  "Y",          "Y",        "Y",        "Y",      "Zaphod Beeblebrox",
                  "Betelgeuse", "555-1234", "555-9876", "Secret", "30",
                  "137",        "03/09/24", "5400",     minutes,  "GR",
                  "24",         "N",        "1,2,3",    "1",      "01/01/99",
                  "42",         "4",        "9",        "12",     "999999",
                  "05/25/70",   "C:\\BBS\\"});
}

// The 29 lines of DOOR.SYS's long form that some BBSes write (it ends with
// the uploads and downloads, no today's kilobytes): a 45-minute call, the
// port on line 1, the speed on lines 2 and 5.
inline std::vector<std::string> door_sys_29(const std::string& com = "COM1:", const std::string& baud = "38400") {
    return {com,          baud,       "8",        "1",      baud,
            "Y",          "Y",        "Y",        "Y",      "Zaphod Beeblebrox",
            "Betelgeuse", "555-1234", "555-9876", "Secret", "30",
            "137",        "03/09/24", "2700",     "45",     "G",
            "24",         "N",        "1,2,3",    "1",      "01/01/99",
            "42",         "4",        "9",        "12"};
}

inline std::string door_sys_short(const std::string& port = "1", const std::string& baud = "2400") {
    return lines({"ZAPHOD BEEBLEBROX", port, baud, "45", "G"});
}

inline std::string callinfo_bbs() {
    return lines({"zaphod beeblebrox",
                  "x",
                  "betelgeuse",
                  "30",
                  "45",
                  "MONO",
                  "secret",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "555-1234",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "22",
                  "x",
                  "x",
                  "x",
                  "x",
                  "x",
                  "COM2",
                  "x",
                  "9600"});
}

inline std::string door32_sys(int type = 2, int handle = 0, const std::string& baud = "38400",
                              const std::string& emulation = "1") {
    return lines({std::to_string(type), std::to_string(handle), baud, "Mystic 1.12", "7", "zaphod beeblebrox", "zaphod",
                  "30", "90", emulation, "1"});
}

// A node directory of its own, removed at the end.
struct NodeDir {
    std::string path = testutil::make_temp_dir();

    ~NodeDir() { std::filesystem::remove_all(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    // Writes a file; a non-zero age makes it that many seconds older.
    void put(const std::string& name, const std::string& bytes, int age = 0) const {
        testutil::write_file(at(name), bytes);
        set_age(name, age);
    }
    // Gives every file a stamp that many seconds before a fixed moment, so
    // files written one after another can tie.
    void set_age(const std::string& name, int age) const {
        timespec times[2] = {{1700000000 - age, 0}, {1700000000 - age, 0}};
        utimensat(AT_FDCWD, at(name).c_str(), times, 0);
    }
    std::string get(const std::string& name) const { return testutil::read_file(at(name)); }
    bool has(const std::string& name) const { return std::filesystem::exists(at(name)); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Points the kit at the directory and starts it (no banner).
inline void start_in(const NodeDir& dir) {
    std::strncpy(ln_control.info_path, dir.path.c_str(), sizeof ln_control.info_path - 1);
    ln_control.ln_nocopyright = 1;
    ln_init();
}

// Runs ln_exit and returns the error level the program would end with
// (-1 when it returned).
inline int exit_level(int16_t level, int8_t term_call = 0) {
    try {
        ln_exit(level, term_call);
    } catch (const lintel::ExitCalled& e) {
        return e.level;
    }
    return -1;
}

}  // namespace samples
