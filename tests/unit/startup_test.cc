// Start-up: the command line in Q-register Z, the areas, the command-line
// macro, and the clean-up of the orderly exit.
#include "system/startup.h"

#include <string>
#include <vector>

#include "interpreter/command_state.h"
#include "kuv_test.h"
#include "platform/exit.h"
#include "platform/test_hooks.h"
#include "text/edit_buffer.h"
#include "text/qregisters.h"

namespace {

class StartUpTest : public KuvTest {
 protected:
  static std::string Joined(const std::vector<const char*>& argv) {
    std::string text(
        static_cast<size_t>(JoinCommandLine(static_cast<int>(argv.size()), argv.data(), nullptr)), '\0');
    EXPECT_EQ(
        JoinCommandLine(static_cast<int>(argv.size()), argv.data(), reinterpret_cast<uint8_t*>(text.data())),
        static_cast<int64_t>(text.size()));
    return text;
  }
  static QRegister& RegisterZ() { return g_registers.records[35]; }
  static std::string TextOf(const QRegister& reg) {
    return reg.length == 0 ? std::string()
                           : std::string(reinterpret_cast<const char*>(RegisterBytes(reg)),
                                         static_cast<size_t>(reg.length));
  }
  // Runs f, which must end the program; its status.
  template <typename F>
  int ExitStatusOf(F f) {
    try {
      f();
    } catch (const ProcessExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
};

struct JoinCase {
  std::vector<const char*> argv;
  std::string joined;
};

TEST_F(StartUpTest, JoinsTheCommandLine) {
  // clang-format off
  const JoinCase cases[] = {
      {{"kuv"}, "kuv"},
      {{"/usr/local/bin/kuv", "a", "b"}, "kuv a b"},
      {{"./mung", "x.kuv", "arg"}, "mung x.kuv arg"},
      {{"kuv", "my notes.txt"}, "kuv \"my notes.txt\""},
      {{"kuv", "tab\there", "plain"}, "kuv \"tab\there\" plain"},
      {{"kuv", ""}, "kuv "},
      {{}, ""},
  };
  // clang-format on
  for (const JoinCase& c : cases) EXPECT_EQ(Joined(c.argv), c.joined);
}

TEST_F(StartUpTest, CommandLineGoesIntoRegisterZWhole) {
  AllocateAreas();
  // A program name the command-line macro does not know shows the line it
  // was given whole and starts with an empty buffer; Z is used up.
  const std::string long_argument(300, 'x');
  const std::vector<const char*> argv = {"other", "a", long_argument.c_str(), "b c"};
  EXPECT_EQ(RunCommandLineMacro(static_cast<int>(argv.size()), argv.data()), kSuccess);
  EXPECT_EQ(TakeOutput(), "%Unrecognized command \"other a " + long_argument + " \"b c\"\"\n");
  EXPECT_EQ(TextOf(RegisterZ()), "");
  EXPECT_EQ(TextLength(), 0);
  // A second start has only its own line.
  const std::vector<const char*> alone = {"other"};
  EXPECT_EQ(RunCommandLineMacro(1, alone.data()), kSuccess);
  EXPECT_EQ(TakeOutput(), "%Unrecognized command \"other\"\n");
}

TEST_F(StartUpTest, NoMemoryForTheCommandLineEndsAtOnce) {
  AllocateAreas();
  const std::vector<const char*> argv = {"kuv", "file"};
  ZFailAllocationAfter(1);
  EXPECT_EQ(ExitStatusOf([&] { (void)RunCommandLineMacro(2, argv.data()); }), 1);
  ZFailAllocationAfter(0);
  // Reported, and no clean-up: the terminal line is not ended.
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n");
}

TEST_F(StartUpTest, NoMemoryForTheAreasExitsWithStatusOne) {
  FreeEditBuffer();
  ZFailAllocationAfter(1);
  EXPECT_EQ(ExitStatusOf([] { AllocateAreas(); }), 1);
  ZFailAllocationAfter(0);
  EXPECT_EQ(TakeOutput(), "?MEM   Memory overflow\r\n\r\n");
}

TEST_F(StartUpTest, ExitFreesTheAreasAndEndsTheLine) {
  AllocateAreas();
  ASSERT_NE(g_buffer.block, nullptr);
  ASSERT_EQ(AppendRegisterText(RegisterZ(), reinterpret_cast<const uint8_t*>("text"), 4), kSuccess);
  EXPECT_EQ(ExitStatusOf([] { ZExit(0); }), 0);
  EXPECT_EQ(g_buffer.block, nullptr);
  EXPECT_EQ(RegisterZ().text, nullptr);
  EXPECT_EQ(TakeOutput(), "\r\n");
}

}  // namespace
