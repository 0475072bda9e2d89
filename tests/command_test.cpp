// Both built programs as a user runs them: what --version shows and what
// the environment changes in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinselby/app/command_line.h>
#include <tinselby/gfx/kernels.h>
#include "run_program.h"
#include "temp_folder.h"

namespace tinselby {

namespace {

const char* const PROGRAMS[][2] = {{"tinselby", TINSELBY_DESKTOP_PATH}, {"tinselby-record", TINSELBY_RECORD_PATH}};

int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// TINSELBY_KERNELS forces the set each program draws with, and a line on
// standard error says which set is in use once it is forced; a name it
// cannot follow is instead one line that names it and every valid name.
// --version itself stays one plain line.
TEST(ProgramCommand, TinselbyKernelsForcesTheSetAndSaysSo)
{
    const bool sse2 = kernelPathAvailable(KernelPath::sse2);
    const struct {
        const char* value;  // null: unset
        const char* notice; // the set named in the notice; null: none
        bool warns;
    } cases[] = {
        {nullptr, nullptr, false},
        {"scalar", "scalar", false},
        {"sse2", sse2 ? "sse2" : nullptr, !sse2},
        {"garbage", nullptr, true},
        {"AVX2", nullptr, true},
        {"avx2x", nullptr, true},
    };
    const test::TempFolder folder("kernels_command");
    for (const auto& program : PROGRAMS)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program[0]) + " with " + (c.value != nullptr ? c.value : "(unset)"));
            std::vector<std::pair<std::string, std::string>> environment;
            if (c.value != nullptr)
                environment.push_back({"TINSELBY_KERNELS", c.value});
            // The recorder also makes a recording, through the forced set.
            std::vector<std::vector<std::string>> commands = {{program[1], "--version"}};
            if (std::string(program[0]) == "tinselby-record")
                commands.push_back({program[1], "--frames", "2", "--raw", folder.path + "/c.raw"});
            for (const auto& command : commands) {
                SCOPED_TRACE(command[1]);
                const test::ProgramRun r = test::runProgram(command, -1, environment);
                EXPECT_EQ(r.status, 0) << r.err;
                if (command[1] == "--version") {
                    EXPECT_EQ(r.out.rfind(std::string(program[0]) + " ", 0), 0u) << r.out;
                    EXPECT_EQ(lineCount(r.out), 1) << r.out;
                    EXPECT_EQ(r.out.find("kernels"), std::string::npos) << r.out;
                }
                if (c.notice != nullptr) {
                    EXPECT_EQ(r.err, std::string(program[0]) + ": pixel kernels: " + c.notice + " (TINSELBY_KERNELS)\n");
                } else if (!c.warns) {
                    EXPECT_TRUE(r.err.empty()) << r.err;
                } else {
                    EXPECT_EQ(lineCount(r.err), 1) << r.err;
                    EXPECT_NE(r.err.find(std::string("TINSELBY_KERNELS=\"") + c.value + "\""), std::string::npos)
                        << r.err;
                    for (KernelPath p : KERNEL_PATHS)
                        EXPECT_NE(r.err.find(kernelPathName(p)), std::string::npos) << r.err;
                }
            }
        }
}

// The desktop program's --greeting takes the next word as its file only
// when it does not look like an option; "=" or "./" names such a file.
TEST(ProgramCommand, ADesktopGreetingThatLooksLikeAnOptionIsRefused)
{
    const struct {
        std::vector<const char*> args;
        const char* greeting;  // null: refused
    } cases[] = {
        {{"--greeting", "--fullscreen"}, nullptr},
        {{"--greeting", "-x", "--scale", "2"}, nullptr},
        {{"--greeting=--fullscreen"}, "--fullscreen"},
        {{"--greeting", "./--fullscreen"}, "./--fullscreen"},
        {{"--greeting", "-"}, "-"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"tinselby"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv[1] + std::string(" ") + (argv.size() > 2 ? argv[2] : ""));
        DesktopOptions options;
        std::string error;
        const CommandLine outcome = parseDesktopOptions(static_cast<int>(argv.size()), argv.data(), options, error);
        if (c.greeting != nullptr) {
            EXPECT_EQ(outcome, CommandLine::Run) << error;
            EXPECT_EQ(options.greetingPath, c.greeting);
            continue;
        }
        EXPECT_EQ(outcome, CommandLine::Error);
        EXPECT_NE(error.find(std::string("'") + c.args[1] + "' looks like an option"), std::string::npos) << error;
        EXPECT_NE(error.find(std::string("./") + c.args[1]), std::string::npos) << error;
    }
    // The built program says so and ends with status 2 before anything opens.
    const test::ProgramRun r = test::runProgram({TINSELBY_DESKTOP_PATH, "--greeting", "--fullscreen"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tinselby: --greeting: '--fullscreen' looks like an option", 0), 0u) << r.err;
}

} // namespace

} // namespace tinselby
