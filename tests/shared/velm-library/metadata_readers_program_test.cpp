// The folder reader as the OS layer registers and removes it, watched from outside a whole
// process, with every folder of the user in a test folder.

#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, copied minus the variables redirected below.
extern char** environ;

namespace {

TEST(MetadataReadersProgram, StartupRegistersTheFolderReaderAndExitRemovesIt) {
    const kestrun_test::TempDir dir("readersprogram");
    std::vector<std::string> environment;
    // Drops HOME, TMPDIR, the registry folder, every XDG_ variable and any name containing
    // VELMDEBUGOPTIONS. Otherwise an inherited value could sit beside the redirected one.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name.rfind("XDG_", 0) != 0 && name != "HOME" && name != "TMPDIR" &&
            name.find("VELMDEBUGOPTIONS") == std::string::npos && name != "KESTRUN_REGISTRY_DIR") {
            environment.push_back(text);
        }
    }
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_CONFIG_DIRS", "KESTRUN_REGISTRY_DIR"}) {
        environment.push_back(std::string(name) + "=" + dir.file(name));
    }
    environment.push_back("TMPDIR=" + dir.str());
    // envp points into the strings of environment, which must outlive posix_spawn, and ends with
    // nullptr as exec requires.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = METADATA_READERS_PROGRAM;
    // argv[0] is also the path given to posix_spawn, which does not search PATH.
    char* argv[] = {program.data(), nullptr};

    const std::string output = dir.file("output.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null so the child cannot wait on input; stdout goes to a file read
    // back after exit.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    int status = 0;
    // waitpid is retried only when a signal interrupts it with EINTR.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string text = kestrun_test::read_file(output);
    // The child's output is shown with the status on failure, to tell how far it got.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    EXPECT_EQ(text, "installed versions=0,0,0,0,0,0,0,0 same=0\n"
                    "started versions=0,8,8,8,8,8,8,0 same=1\n"
                    "ended versions=0,0,0,0,0,0,0,0 same=0\n");
}

} // namespace
