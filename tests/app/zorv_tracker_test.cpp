// zorv tracker identify: the simulated unit's tracker board as the program identifies it,
// run as a user runs it.
#include "support/run_program.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Joins the arguments to the built program's path with one space and runs it as a command line,
// returning its exit status and output.
Run zorv(const std::string& args) { return runProgram(std::string(ZORV_EXE) + " " + args); }

TEST(ZorvTracker, IdentifyPrintsTheBoardTypeAndGeometry) {
    // Each case gives the arguments after "tracker identify", the exit status and the whole
    // standard output expected byte for byte, trailing spaces in the tracker type included.
    const struct {
        const char* args;
        int status;
        const char* out;
    } cases[] = {
        {"", 0,
         "Tracker type: 2SPOT TRK V 3.1     \nBoard type: 4\nCamera: 625 lines, 50 fields per second\n"
         "Frame: 768 x 574, offset 140, 33\nTwo cameras: yes\nAspect correction: yes\n"},
        {"--variant 2.0 --camera 525", 0,
         "Tracker type: 2SPOT TRK V 2.0     \nBoard type: 3\nCamera: 525 lines, 60 fields per second\n"
         "Frame: 640 x 480, offset 117, 22\nTwo cameras: no\nAspect correction: yes\n"},
        {"--variant 3.2", 0,
         "Tracker type: 2SPOT TRK V 3.2     \nBoard type: 4\nCamera: 625 lines, 50 fields per second\n"
         "Frame: 768 x 574, offset 140, 33\nTwo cameras: yes\nAspect correction: no\n"},
        {"--variant unknown", 0,
         "Tracker type: ZTRACK PROTO 0.9     K\nBoard type: 4\nTreated as: 2SPOT TRK V 3.1     \n"
         "Camera: 625 lines, 50 fields per second\nFrame: 768 x 574, offset 140, 33\nTwo cameras: yes\n"
         "Aspect correction: yes\n"},
        {"--variant none", 1, "Tracker type: none\nBoard type: 0\nzorv: no tracker board answered\n"},
    };
    // The arguments and output go into each failure message, so the case that failed can be told
    // apart.
    for (const auto& c : cases) {
        const auto r = zorv(std::string("tracker identify ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << r.out;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

TEST(ZorvTracker, AGarbageIdentificationIsPrintedSafely) {
    const auto r = zorv("tracker identify --variant garbage");
    EXPECT_EQ(r.status, 0) << r.out;
    // Only the first line, the tracker type, is checked; with no newline, find gives npos and
    // substr keeps the whole output.
    const std::string first = r.out.substr(0, r.out.find('\n'));
    // The identification after the label must be exactly 22 characters long, whatever bytes the
    // variant answered with.
    EXPECT_EQ(first.size(), std::string("Tracker type: ").size() + 22);
    // Every character must be printable ASCII, 32 to 126; on a failure the byte is shown as an
    // unsigned number, not as a raw character.
    for (char c : first) EXPECT_TRUE(c >= 32 && c <= 126) << int(static_cast<unsigned char>(c));
    // The line ends in " K", as the unknown variant's line does.
    EXPECT_EQ(first.substr(first.size() - 2), " K");
}

TEST(ZorvTracker, BadUsage) {
    // Exit status 2 is the usage error here: a missing subcommand, a variant the option does not
    // accept, and an extra positional argument.
    EXPECT_EQ(zorv("tracker").status, 2);
    EXPECT_EQ(zorv("tracker identify --variant 9.9").status, 2);
    EXPECT_EQ(zorv("tracker identify extra").status, 2);
}

}  // namespace
}  // namespace zorv::test
