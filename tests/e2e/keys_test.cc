// The keys at the prompt as a terminal sends them: Enter, Backspace, the
// Delete key and UTF-8 characters, typed on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "process.h"
#include "support/scratch_directory.h"

namespace {

// Output processing on the terminal puts a carriage return before every
// line feed.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char ch : text) {
    if (ch == '\n') shown += '\r';
    shown += ch;
  }
  return shown;
}

// Enter inside a text puts a line feed alone into the file, and the screen
// goes on at the start of the next line; at the start of a string Enter
// shows the next line.
TEST(KeysTest, EnterStoresALineFeed) {
  ScratchDirectory scratch("keys");
  ASSERT_FALSE(scratch.path().empty());
  const std::string file = scratch.Path("enter.txt");
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("EW" + file + "\x1bIone\rtwo\r\x1bJ\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("J$$\r\r\n*"));
  EXPECT_EQ(kuv.Take(), "*EW" + file + "$Ione\r\r\ntwo\r\r\n$J$$\r\r\n*");
  kuv.Type("\r");
  ASSERT_TRUE(kuv.WaitFor("two\r\n*"));
  EXPECT_EQ(kuv.Take(), "\r\r\x1b[Ktwo\r\n*");
  kuv.Type("EX\x1b\x1b");
  EXPECT_EQ(kuv.WaitForExit(), 0);
  EXPECT_EQ(scratch.Read("enter.txt"), "one\ntwo\n");
}

// ^T still reads Enter as a carriage return, its line feed following; a
// carriage return goes into a search string as ^M.
TEST(KeysTest, ControlTReadsEnterAsCarriageReturn) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("^T:=^T=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("$$\r\r\n"));
  ASSERT_TRUE(kuv.WaitForSignalMode(true));
  kuv.Take();
  kuv.Type("\r");
  ASSERT_TRUE(kuv.WaitFor("10\r\r\n*"));
  EXPECT_EQ(kuv.Take(), "\r13\r\n10\r\r\n*");
  kuv.Type("13I\x1b" "J:S^M\x1b=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("-1\r\r\n*"));
}

// Backspace and the Delete key rub out; a UTF-8 character goes whole, over
// one column or, for a wide one, two.
TEST(KeysTest, BackspaceAndDeleteRubOut) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  const std::string erase(1, static_cast<char>(kuv.original_mode().c_cc[VERASE]));
  kuv.Type("12\x1b[3~3=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("13\r\r\n*"));
  EXPECT_EQ(kuv.Take(), Shown("*12\b \b3=$$\r\n13\r\n*"));
  kuv.Type("Ia\xc3\xa9" + erase + "\xe4\xb8\xad" + erase + "b\x1bHT\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("ab*"));
  EXPECT_EQ(kuv.Take(), "Ia\xc3\xa9\b \b\xe4\xb8\xad\b\b  \b\b" "b$HT$$\r\r\nab*");
}

// HELP and Enter, or ESC ESC: the quick reference; HELP and a command: its
// entries; each time a new prompt, the pointer where it was.
TEST(KeysTest, HelpAnswersAndPromptsAgain) {
  PtySession kuv;
  ASSERT_TRUE(kuv.started());
  ASSERT_TRUE(kuv.WaitFor("*"));
  kuv.Type("Ia\rb\x1bJ\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("J$$\r\r\n*"));
  kuv.Take();
  for (const std::string end : {"\r", "\x1b\x1b"}) {
    const std::string echo = end == "\r" ? "\r" : "$$";
    kuv.Type("HELP" + end);
    ASSERT_TRUE(kuv.WaitFor(Shown("the whole reference\r\n*")));
    std::string shown = kuv.Take();
    const std::string start = Shown("HELP" + echo + "\r\nKUV ");
    EXPECT_EQ(shown.substr(0, start.size()), start) << shown;
    EXPECT_NE(shown.find(Shown("EX writes everything out and leaves   ^C^C leaves without writing\r\n")),
              std::string::npos);
    kuv.Type("help ^ea" + end);
    ASSERT_TRUE(kuv.WaitFor(Shown("one letter\r\n*")));
    EXPECT_EQ(kuv.Take(),
              Shown("help ^ea" + echo + "\r\nMatch constructs: ^EA\r\n  Matches: one letter\r\n*"));
  }
  kuv.Type(".=\x1b\x1b");
  ASSERT_TRUE(kuv.WaitFor("0\r\r\n*"));
  kuv.Type("\x03\x03");
  EXPECT_EQ(kuv.WaitForExit(), 0);
}

}  // namespace
