// The library's outside: the C header, the dynamic symbol table and the program entry.
// Links the shared library alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "veltra.h"

extern "C" int veltraCallEverythingFromC(void);

namespace {

// Runs a command, returns its standard output and sets its exit status.
std::string run(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  status = pclose(pipe);
  return output;
}

TEST(CVeltraExportsTest, TheHeaderServesACProgram) { EXPECT_EQ(0, veltraCallEverythingFromC()); }

TEST(CVeltraExportsTest, OnlyTheLibraryOwnFunctionsAreExported) {
  int status = 0;
  const std::string table = run("nm -D --defined-only '" VELTRA_LIBRARY_FILE "'", status);
  ASSERT_EQ(0, status) << table;
  std::set<std::string> defined;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (name.empty()) {  // an absolute version node has no address column
      name = kind;
    }
    defined.insert(name);
  }
  const std::set<std::string> expected = {
      "veltra_createEngine",  "veltra_destroyEngine", "veltra_getOutputChunkLength", "veltra_prepareRealtime",
      "veltra_process",       "veltra_createRuntime", "veltra_attachThread",         "veltra_detachThread",
      "veltra_getCurrentThread", "veltra_tearDownRuntime"};
  EXPECT_EQ(expected, defined) << table;
}

TEST(CVeltraExportsTest, StartedAsAProgramTheLibraryPrintsItsVersion) {
  int status = 0;
  const std::string output = run("'" VELTRA_LIBRARY_FILE "'", status);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("Veltra Audio Time Stretch version 1.1.5\n", output);
}

}  // namespace
