// SPDX-License-Identifier: MIT
// The example doors as a BBS runs them: a remote call on a pty with a
// DOOR.SYS in the node directory, the caller greeted, asked, answered and
// handed back with the door's error level, the drop file written back. Each
// door built in the tree and, outside sanitizer builds, against the copy
// that install_tree.sh installed into a temporary DESTDIR.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dropfile_samples.h"
#include "pty_util.h"

extern char** environ;

namespace {

struct Door {
    const char* name;
    std::string binary;
    const char* greeting;
};
void PrintTo(const Door& door, std::ostream* os) { *os << door.binary; }

std::vector<Door> doors() {
    std::vector<Door> list = {
        {"InTreeC", HELLO_C_BINARY, "from a door in C."},
        {"InTreeCxx", HELLO_CPP_BINARY, "from a door in C++."},
    };
#ifdef INSTALLED_EXAMPLES
    const std::string dir = INSTALLED_EXAMPLES;
    list.push_back({"InstalledC", dir + "/hello-c", "from a door in C."});
    list.push_back({"InstalledCStatic", dir + "/hello-c-static", "from a door in C."});
    list.push_back({"InstalledCxx", dir + "/hello-cpp", "from a door in C++."});
#endif
    return list;
}

// Waits at most `ms` for the child; its wait status, or -1 (killed) on time-out.
int wait_exit(pid_t pid, int ms) {
    int status = -1;
    if (!testutil::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

class ExampleDoor : public ::testing::TestWithParam<Door> {};

TEST_P(ExampleDoor, RemoteCallerIsGreetedAskedAnsweredAndHandedBack) {
    const Door& door = GetParam();
    ASSERT_EQ(access(door.binary.c_str(), X_OK), 0) << door.binary << " was not built";
    // Each answer and the error level the door ends with for it; the node
    // directory's path longer than info_path holds (the door names it with
    // ln_set_info_path alone), and a caller whose name holds the colour
    // character, which must reach the caller as it is.
    for (const auto& [key, name, answer, level] :
         {std::tuple{"y", "Zaphod Beeblebrox", "So do I, Zaphod Beeblebrox. Goodbye!", 10},
          std::tuple{"N", "J@ne Doe", "A pity. Goodbye!", 11}}) {
        SCOPED_TRACE(std::string("answer ") + key);
        samples::NodeDir base;
        const std::string node_path = base.path + "/" + std::string(80, 'n');
        std::filesystem::create_directory(node_path);
        std::string door_sys = samples::door_sys();
        door_sys.replace(door_sys.find("Zaphod Beeblebrox"), 17, name);
        base.put(std::string(80, 'n') + "/DOOR.SYS", door_sys, 3600);
        testutil::PtyCaller caller;
        ASSERT_FALSE(caller.device().empty());

        const std::string line = "LINTEL_LINE=" + caller.device();
        std::vector<std::string> env = {line, "LINTEL_IGNORE_DCD=1", "LINTEL_MONITOR=off"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("LINTEL_", 0) != 0) env.push_back(*e);
        std::vector<char*> envp,
            argv = {const_cast<char*>(door.binary.c_str()), const_cast<char*>(node_path.c_str()), nullptr};
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // No terminal on the door's own standard I/O: the sysop's screen is headless.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, door.binary.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        const bool asked =
            testutil::wait_until([&] { return caller.seen().find("[Y/N] ") != std::string::npos; }, 10000);
        if (asked) caller.type(key);
        const int status = wait_exit(pid, 10000);
        ASSERT_TRUE(asked) << "the caller saw: " << caller.seen();
        EXPECT_TRUE(testutil::wait_until([&] { return caller.seen().find(answer) != std::string::npos; }, 3000))
            << caller.seen();
        EXPECT_NE(caller.seen().find(std::string("Hello, ") + name + ", " + door.greeting), std::string::npos)
            << caller.seen();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), level);

        // Written back: newer than the BBS's copy, the caller still in it.
        struct stat st {};
        const std::string written = testutil::read_file(node_path + "/DOOR.SYS");
        ASSERT_EQ(stat((node_path + "/DOOR.SYS").c_str(), &st), 0);
        EXPECT_GT(st.st_mtime, 1700000000 - 3600);
        EXPECT_NE(written.find(std::string(name) + "\r\n"), std::string::npos) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(Doors, ExampleDoor, ::testing::ValuesIn(doors()),
                         [](const ::testing::TestParamInfo<Door>& info) { return std::string(info.param.name); });

}  // namespace
