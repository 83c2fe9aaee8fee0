// SPDX-License-Identifier: MIT
// The node directory and the door's node: which node the door says it is
// on, which DORINFOn.DEF it reads, a drop file's own path in place of its
// directory, and a directory path longer than info_path holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dropfile_samples.h"
#include "fake_platform.h"
#include "internal.h"
#include "nodedir.h"
#include "test_util.h"

using lintel::FakePlatform;
using samples::NodeDir;

namespace {

namespace fs = std::filesystem;

TEST(NodeChoice, OptionThenDropFileThenDirectoryThenOne) {
    struct Case {
        int program, dropfile, directory, node;
    };
    const Case cases[] = {
        {0, 0, 0, 1}, {2, 0, 0, 2},  {2, 5, 7, 2},  {0, 5, 7, 5},
        {0, 0, 7, 7}, {-1, 0, 0, 1}, {0, -3, 4, 4}, {0, 300, 0, 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lintel::choose_node(c.program, c.dropfile, c.directory), c.node)
            << c.program << " " << c.dropfile << " " << c.directory;
}

TEST(NodeChoice, TheNumberThatEndsTheDirectorysName) {
    struct Case {
        const char* directory;
        int node;
    };
    const Case cases[] = {
        {"/bbs/node1", 1},
        {"/bbs/node12/", 12},
        {"/bbs/NODE3\\", 3},
        {"/talisman/temp/4", 4},
        {"temp7", 7},
        {"/bbs/node", 0},
        {"/tmp/gorvex-test-ab12", 0},
        {"/bbs/node1/x", 0},
        {"/bbs/v2.1", 0},
        {"/bbs/node0", 0},
        {"/bbs/node123456", 0},
        {"./", 0},
        {"", 0},
        {"/bbs/node65535", 65535},
        {"/bbs/node65536", 0},
        // A node directory nested in one named by its number: WWIV's e/N/temp.
        {"/home/wwiv/e/2/temp", 2},
        {"e/12/temp/", 12},
        {"2/temp", 2},
        {"/bbs/e/0/temp", 0},
        {"/bbs/e/2x/temp", 0},
        {"/bbs/e/2/node7", 7},  // its own name first
        // A number further up names no node (a year, a user's id).
        {"/bbs/e/2/temp/sub", 0},
        {"/srv/2024/bbs/temp", 0},
        {"/run/user/1000/gorvex-test-ab12/bbs", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lintel::directory_node(c.directory), c.node) << c.directory;
}

// A node directory with the given name inside a temporary one.
struct NamedNode {
    NodeDir base;
    std::string path;
    explicit NamedNode(const std::string& name) : path(base.path + "/" + name) { fs::create_directories(path); }
    void put(const std::string& name, const std::string& bytes) const {
        testutil::write_file(path + "/" + name, bytes);
    }
};

struct Started {
    int level = -1;  // the program's exit level, -1 when ln_init returned
    std::string out;
};

Started start(const std::string& info_path, int program_node) {
    Started s;
    std::strncpy(ln_control.info_path, info_path.c_str(), sizeof ln_control.info_path - 1);
    ln_control.ln_rbbs_node = static_cast<int8_t>(program_node);
    ln_control.ln_nocopyright = 1;
    testing::internal::CaptureStdout();
    try {
        ln_init();
    } catch (const lintel::ExitCalled& e) {
        s.level = e.level;
    }
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

// Which file is read and which node the door is on, by what the BBS left.
TEST(NodeChoice, TheDoorsNodeAndTheDorinfoItReads) {
    std::string door_sys_node5 = samples::door_sys();
    door_sys_node5.replace(door_sys_node5.find("\r\n1\r\n"), 5, "\r\n5\r\n");  // line 4
    std::string door_sys_node0 = samples::door_sys();
    door_sys_node0.replace(door_sys_node0.find("\r\n1\r\n"), 5, "\r\n0\r\n");
    std::string door32_node7 = samples::door32_sys(0, 0, "0");
    door32_node7.replace(door32_node7.rfind("1\r\n"), 3, "7\r\n");  // line 11
    std::string door32_node12345 = door32_node7;
    door32_node12345.replace(door32_node12345.rfind("7\r\n"), 3, "12345\r\n");

    struct File {
        const char* name;
        std::string bytes;
    };
    struct Case {
        const char* directory;
        std::vector<File> files;
        int program_node;
        const char* caller;  // nullptr: no drop file found
        int node;
    };
    const std::string arthur = samples::dorinfo("ARTHUR"), ford = samples::dorinfo("FORD");
    const std::string wwiv_chain = testutil::read_file(testutil::fixture("wwiv/CHAIN.TXT"));
    const Case cases[] = {
        // Several DORINFOn.DEF and no node given: DORINFO1.DEF, as always.
        {"bbs", {{"DORINFO1.DEF", arthur}, {"DORINFO3.DEF", ford}}, 0, "Arthur Beeblebrox", 1},
        {"bbs", {{"DORINFO1.DEF", arthur}, {"DORINFO3.DEF", ford}}, 3, "Ford Beeblebrox", 3},
        {"bbs", {{"DORINFO1.DEF", arthur}, {"DORINFO3.DEF", ford}}, -1, "Arthur Beeblebrox", 1},
        {"bbs", {{"DORINFO2.DEF", ford}, {"DORINFO3.DEF", ford}}, 0, nullptr, 0},
        // The only one there, whatever its node; nodes above 9 as BBSes name them.
        {"bbs", {{"DORINFO2.DEF", ford}}, 0, "Ford Beeblebrox", 2},
        {"bbs", {{"dorinfo0.def", ford}}, 0, "Ford Beeblebrox", 10},
        {"bbs", {{"DORINFOa.DEF", ford}}, 0, "Ford Beeblebrox", 11},
        {"bbs", {{"DORINFO0.DEF", ford}, {"DORINFO1.DEF", arthur}}, 10, "Ford Beeblebrox", 10},
        {"bbs", {{"DORINFOA.DEF", ford}, {"DORINFO1.DEF", arthur}}, 11, "Ford Beeblebrox", 11},
        {"bbs", {{"DORINFO1.DEF", arthur}}, 2, nullptr, 0},  // node 2's file is not there
        // The drop file's node line, the option before it, the directory after.
        {"node3", {{"DOOR.SYS", door_sys_node5}}, 0, "Zaphod Beeblebrox", 5},
        {"node3", {{"DOOR.SYS", door_sys_node5}}, 2, "Zaphod Beeblebrox", 2},
        {"node3", {{"DOOR.SYS", door_sys_node0}}, 0, "Zaphod Beeblebrox", 3},
        {"node3", {{"DOOR32.SYS", door32_node7}}, 0, "Zaphod Beeblebrox", 7},
        {"node3", {{"DOOR32.SYS", door32_node12345}}, 0, "Zaphod Beeblebrox", 12345},  // beyond ln_rbbs_node
        {"node4", {{"DOOR.SYS", samples::door_sys_short("0", "0")}}, 0, "Zaphod Beeblebrox", 4},
        {"temp12", {{"CHAIN.TXT", samples::chain_txt()}}, 0, "Zaphod Beeblebrox", 12},
        {"bbs", {{"CHAIN.TXT", samples::chain_txt()}}, 0, "Zaphod Beeblebrox", 1},
        // WWIV's node directory e/N/temp: the number of the one it is in,
        // after the option and the drop file.
        {"e/2/temp", {{"CHAIN.TXT", wwiv_chain}}, 0, "Tess Ter", 2},
        {"e/2/temp", {{"CHAIN.TXT", wwiv_chain}}, 3, "Tess Ter", 3},
        {"e/2/temp", {{"DOOR.SYS", door_sys_node5}}, 0, "Zaphod Beeblebrox", 5},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NamedNode dir(c.directory);
        for (const File& f : c.files) dir.put(f.name, f.bytes);
        const Started s = start(dir.path, c.program_node);
        const std::string what =
            std::string(c.directory) + " " + c.files[0].name + " node " + std::to_string(c.program_node);
        if (!c.caller) {
            EXPECT_EQ(s.level, 0) << what;
            EXPECT_EQ(s.out, "Critical Error [Lintel]: Door information file missing.\n\n") << what;
            continue;
        }
        ASSERT_EQ(s.level, -1) << what << ": " << s.out;
        EXPECT_STREQ(ln_control.user_name, c.caller) << what;
        EXPECT_EQ(lintel::node_number, c.node) << what;
        EXPECT_EQ(ln_control.ln_rbbs_node, c.node <= 127 ? c.node : 0) << what;
        // At column 70, or early enough to fit in the row.
        const std::string shown = "[Node: " + std::to_string(c.node) + "]";
        const int column = std::min(70, 81 - static_cast<int>(shown.size()));
        EXPECT_EQ(testutil::row_text(24, column, 80), shown + std::string(81 - column - shown.size(), ' ')) << what;
    }
}

// A relative node directory ("temp", started from e/2) is looked at as it
// really is for the number of the directory it is in.
TEST(NodeChoice, ARelativeNodeDirectoryIsTakenAsItReallyIs) {
    FakePlatform fp;
    NamedNode dir("e/2/temp");
    dir.put("CHAIN.TXT", testutil::read_file(testutil::fixture("wwiv/CHAIN.TXT")));
    const fs::path was = fs::current_path();
    fs::current_path(dir.base.path + "/e/2");
    const Started s = start("temp", 0);
    fs::current_path(was);
    ASSERT_EQ(s.level, -1) << s.out;
    EXPECT_EQ(lintel::node_number, 2);
}

// The drop file's own path as the argument: that file is read, in whatever
// case it is spelled there, and written back where it is.
TEST(NodeDirectory, ADropFilesPathNamesTheFileRead) {
    struct Case {
        const char* given;  // the name given after the directory
        const char* on_disk;
        int8_t kind;
    };
    const Case cases[] = {
        {"DOOR.SYS", "DOOR.SYS", LN_DOORSYS},
        {"DOOR.SYS", "door.sys", LN_DOORSYS},
        {"door.sys", "DOOR.SYS", LN_DOORSYS},
        {"DORINFO4.DEF", "DORINFO4.DEF", LN_DORINFO},
    };
    for (const Case& c : cases) {
        FakePlatform fp;
        NodeDir dir;
        const std::string door_sys = samples::door_sys("COM0:", "0");
        dir.put(c.on_disk, c.kind == LN_DORINFO ? samples::dorinfo("FORD") : door_sys, 100);
        // Newer files beside it that a directory would have chosen.
        dir.put("CHAIN.TXT", samples::chain_txt());
        dir.put("DORINFO1.DEF", samples::dorinfo("ARTHUR"));
        const Started s = start(dir.at(c.given), 0);
        ASSERT_EQ(s.level, -1) << c.given << ": " << s.out;
        EXPECT_EQ(ln_control.ln_info_type, c.kind) << c.given;
        EXPECT_STREQ(lintel::ipath, dir.path.c_str());
        EXPECT_STREQ(lintel::dropfile_path, c.on_disk);
        if (c.kind == LN_DORINFO) {
            EXPECT_STREQ(ln_control.user_name, "Ford Beeblebrox");
            EXPECT_EQ(lintel::node_number, 4);
            continue;
        }
        ln_control.user_timelimit = 33;
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_NE(dir.get(c.on_disk).find("\r\n33\r\n"), std::string::npos) << c.on_disk;
        std::vector<std::string> names{"CHAIN.TXT", "DORINFO1.DEF", c.on_disk};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.names(), names) << "written back where it is";
    }
}

TEST(NodeDirectory, ADropFilesPathWithAnotherNameFindsNoDropFile) {
    FakePlatform fp;
    NodeDir dir;
    dir.put("DOOR.SYS", samples::door_sys("COM0:", "0"));
    dir.put("dropfile.txt", samples::door_sys("COM0:", "0"));
    const Started s = start(dir.at("dropfile.txt"), 0);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.out, "Critical Error [Lintel]: Door information file missing.\n\n");
}

// A path longer than info_path is used whole, given in full beside the
// record's cut copy; the cut copy names a different directory here.
TEST(NodeDirectory, APathLongerThanInfoPathIsUsedWhole) {
    NodeDir base;
    std::string decoy = base.path + "/";
    decoy += std::string(59 - decoy.size(), 'n');
    const std::string real = decoy + std::string(51, 'x');  // 110 characters
    fs::create_directories(real);
    fs::create_directories(decoy);
    const std::string zaphod = samples::door_sys("COM0:", "0");
    testutil::write_file(decoy + "/DOOR.SYS", zaphod);
    std::string ford = zaphod;
    ford.replace(ford.find("Zaphod"), 6, "Ford");

    for (const std::string& path : {real, real + "/", real + "/DOOR.SYS", real + "/door.sys"}) {
        FakePlatform fp;
        testutil::write_file(real + "/DOOR.SYS", ford);
        ln_set_info_path(path.c_str());
        const Started s = start(path, 0);
        ASSERT_EQ(s.level, -1) << path << ": " << s.out;
        EXPECT_STREQ(ln_control.user_name, "Ford Beeblebrox") << path;
        EXPECT_EQ(std::strlen(ln_control.info_path), 59u) << "the record keeps its cut copy";
        EXPECT_EQ(std::string(lintel::ipath).rfind(real, 0), 0u) << lintel::ipath;
        ln_control.user_timelimit = 33;
        EXPECT_EQ(samples::exit_level(10), 10);
        EXPECT_NE(testutil::read_file(real + "/DOOR.SYS").find("\r\n33\r\n"), std::string::npos) << path;
        EXPECT_EQ(testutil::read_file(decoy + "/DOOR.SYS"), zaphod) << "untouched";
    }

    // A program that stored another info_path since gets what it stored.
    FakePlatform fp;
    NodeDir elsewhere;
    elsewhere.put("DOOR.SYS", zaphod);
    ln_set_info_path(real.c_str());
    const Started s = start(elsewhere.path, 0);
    ASSERT_EQ(s.level, -1) << s.out;
    EXPECT_STREQ(ln_control.user_name, "Zaphod Beeblebrox");
}

// A path longer than even the kit holds in full is refused, never cut: cut
// here it would name the directory above the node's, with its own caller.
TEST(NodeDirectory, APathLongerThanTheKitHoldsIsRefused) {
    NodeDir base;
    const std::string zaphod = samples::door_sys("COM0:", "0");
    base.put("DOOR.SYS", zaphod);
    fs::create_directory(base.path + "/node1");
    testutil::write_file(base.path + "/node1/DOOR.SYS", zaphod);
    std::string path = base.path + "/";
    while (path.size() < 4200) path += "./";
    path += "node1";

    FakePlatform fp;
    ln_set_info_path(path.c_str());
    const Started s = start(path, 0);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.out, "Critical Error [Lintel]: Door information file missing.\n\n");
    EXPECT_EQ(base.get("DOOR.SYS"), zaphod) << "untouched";
}

}  // namespace
