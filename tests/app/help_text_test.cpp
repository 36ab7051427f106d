#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.hpp"

namespace pellark {
namespace {

// The helpers the sources read the environment through: each takes the
// variable's name as its first argument.
constexpr const char* ENV_READERS = "getenv|env_text|env_value|setting";

// Every variable the sources under src/ name to a reader of the
// environment. A reader handed anything but a name written out must be one
// of ENV_READERS: otherwise its variables would go unlisted here.
std::set<std::string> variables_the_core_reads() {
  const std::regex named(std::string("\\b(?:") + ENV_READERS + ")\\(\"([A-Za-z_][A-Za-z0-9_]*)\"");
  const std::regex unnamed(R"(\bgetenv\(([A-Za-z_]\w*)\))");
  const std::regex reader_definition(std::string(R"(\b(?:)") + ENV_READERS + R"()\(const char\* (\w+))");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(PELLARK_SOURCE_DIR) + "/src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), named), end; it != end; ++it) names.insert((*it)[1]);
    for (std::sregex_iterator it(source.begin(), source.end(), unnamed), end; it != end; ++it) {
      const std::string parameter = (*it)[1];
      bool in_a_reader = false;
      for (std::sregex_iterator d(source.begin(), source.end(), reader_definition); d != end; ++d)
        in_a_reader = in_a_reader || (*d)[1] == parameter;
      EXPECT_TRUE(in_a_reader) << entry.path() << " reads the environment through getenv(" << parameter
                               << "), which is none of " << ENV_READERS;
    }
  }
  return names;
}

TEST(HelpText, NamesEveryEnvironmentVariableTheCoreReads) {
  const std::set<std::string> names = variables_the_core_reads();
  // The sources' own known readers, so a broken pattern cannot pass empty.
  for (const char* known : {"XDG_DATA_HOME", "PELLARK_GATEWAY_URL", "PELLARK_UPDATE_URL", "no_proxy"})
    EXPECT_TRUE(names.contains(known)) << known;
  const std::string help(help_text());
  for (const std::string& name : names) {
    const std::regex listed("(^|[^A-Za-z0-9_])" + name + "([^A-Za-z0-9_]|$)");
    EXPECT_TRUE(std::regex_search(help, listed)) << "--help does not name " << name;
  }
}

// A wrong argument is named, with how it is wrong, and a one-line hint to
// --help instead of the whole usage; the exit status is 2.
TEST(Arguments, NameTheWrongArgument) {
  const std::string hint = "Run pellark --help for the options.\n";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--bogus"}, "Unknown option: --bogus"},
      {{"--headless", "extra"}, "Unknown option: extra"},
      {{"--port", "99999"}, "--port takes a port number from 0 to 65535 (0: any free port): 99999"},
      {{"--headless", "--port", "-1"}, "--port takes a port number from 0 to 65535 (0: any free port): -1"},
      {{"--port", "80x"}, "--port takes a port number from 0 to 65535 (0: any free port): 80x"},
      {{"--headless", "--port"}, "--port takes a port number from 0 to 65535 (0: any free port)"},
      {{"--host-file"}, "--host-file needs a path"},
      {{"--headless", "--host-file", ""}, "--host-file needs a path"},
      {{"--bogus", "--help"}, "Unknown option: --bogus"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line{"pellark"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& arg : line) argv.push_back(arg.data());
    testing::internal::CaptureStderr();
    const int status = run(static_cast<int>(argv.size()), argv.data(), [](int, char**, bool) { return 0; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << c.said;
    EXPECT_EQ(err, "pellark: " + c.said + "\n" + hint);
  }
}

TEST(Arguments, ReadTheHeadlessOptions) {
  auto parsed = parse_arguments({"--headless", "--port", "0", "--host-file", "host.json", "--automation"});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->action, Arguments::Action::kHeadless);
  EXPECT_EQ(parsed->port, 0);
  EXPECT_EQ(parsed->host_file, "host.json");
  EXPECT_TRUE(parsed->automation);
  EXPECT_EQ(parse_arguments({"--port", "65535"})->action, Arguments::Action::kWindow);
  EXPECT_EQ(parse_arguments({"--headless", "--version", "--bogus"})->action, Arguments::Action::kVersion);
}

}  // namespace
}  // namespace pellark
