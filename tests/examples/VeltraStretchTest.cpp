// The example host veltra_stretch run as a user runs it: it must never lose a file (the input
// named as output, a failed run over an existing output, a signal), must say when its input is
// cut short, and must keep its terminal output off pipes and files.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string program = std::string(VELTRA_EXAMPLES_DIR) + "/veltra_stretch";

// exitCode stays -1 when the child could not be started or waited for, a value no test expects.
struct Outcome {
  int exitCode = -1;  // 128 + signal when a signal ended it
  std::string out;    // standard output (everything, when run on a terminal)
  std::string err;
};

// Folds both ways of ending into one number, as shells do: death by SIGINT (2) gives 130. The
// callers wait without asking for stopped children, so a status that is not an exit is a signal.
int exitCodeOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The result points into the strings of args, so args must stay alive and unchanged until execv
// has run. The program's path comes first and a null pointer last, as execv requires.
std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the bytes as they are, which the comparisons before and after a run rely on.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A sine with a pluck every half second, in any libsndfile format.
void writeSound(const fs::path& path, double seconds, int rate, int channels, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed assertion here leaves this function but not the test that called it, which goes on
  // without the file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const auto frames = static_cast<long>(seconds * rate);
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Time since the last pluck. The envelope restarts at 1 every half second and has fallen to
    // exp(-2), about 0.135, just before the next one.
    const double sinceOnset = std::fmod(t, 0.5);
    const double value = 0.5 * std::exp(-sinceOnset * 4.0) * std::sin(2.0 * 3.14159265358979323846 * 440.0 * t);
    for (int c = 0; c < channels; ++c) {
      // Channel c is divided by c + 1, so the second channel has half the level of the first and
      // the two differ.
      samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(value / (c + 1));
    }
  }
  EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

// The -1 in frames marks a file that could not be opened, which keeps it apart from a sound file
// with no frames.
struct SoundInfo {
  long long frames = -1;
  int rate = 0;
  int channels = 0;
  int format = 0;
};

SoundInfo soundInfo(const fs::path& path) {
  // libsndfile wants the format field zero when it opens a file for reading, unless the data is
  // raw.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return {};
  }
  sf_close(file);
  return {static_cast<long long>(info.frames), info.samplerate, info.channels, info.format};
}

// Gives each test a new folder of its own. The tests compare listings of that folder to find
// leftover temporary files, so a helper that puts something there must remove it again or be
// allowed for in the expected names.
class VeltraStretchTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veltra_stretch_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir = fs::path(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the program with standard output and error going to files, standard input empty.
  Outcome run(std::vector<std::string> args) const {
    const fs::path outFile = dir / "stdout.txt";
    const fs::path errFile = dir / "stderr.txt";
    std::vector<char*> argv = argvOf(args);
    const pid_t child = fork();
    if (child == 0) {
      std::freopen("/dev/null", "r", stdin);
      std::freopen(outFile.c_str(), "w", stdout);
      std::freopen(errFile.c_str(), "w", stderr);
      execv(program.c_str(), argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stream flushing that the
      // child inherited from the test process, and 127 is the shell's status for a command not
      // found.
      _exit(127);
    }
    Outcome result;
    int waitStatus = 0;
    if (child > 0 && waitpid(child, &waitStatus, 0) == child) {
      result.exitCode = exitCodeOf(waitStatus);
    }
    result.out = contents(outFile);
    result.err = contents(errFile);
    // The capture files lie in the test folder, so they must go before the caller lists it with
    // names().
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
  }

  // Runs the program on a pseudo-terminal (standard input, output and error); all it printed is
  // in `out`, with the terminal's line ends (\r\n).
  Outcome runOnTerminal(std::vector<std::string> args, bool* available) const {
    std::vector<char*> argv = argvOf(args);
    int master = -1;
    // The child gets the new terminal as its standard input, output and error; the parent reads
    // what it prints from the master side.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    *available = child >= 0;
    Outcome result;
    if (child < 0) {
      return result;
    }
    if (child == 0) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The output is drained before the wait. A child that fills the terminal's buffer blocks until
    // someone reads, so waiting first could hang both processes.
    char block[4096];
    ssize_t n;
    // Reading ends with EIO once the child has closed the terminal's last descriptor.
    while ((n = read(master, block, sizeof block)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) {
        result.out.append(block, static_cast<std::size_t>(n));
      }
    }
    close(master);
    int waitStatus = 0;
    if (waitpid(child, &waitStatus, 0) == child) {
      result.exitCode = exitCodeOf(waitStatus);
    }
    return result;
  }

  // Lists the top level only: a subfolder counts as one name and its contents do not show. The set
  // makes the comparison independent of directory order.
  std::set<std::string> names() const {
    std::set<std::string> result;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      result.insert(entry.path().filename().string());
    }
    return result;
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

TEST_F(VeltraStretchTest, InputNamedAsOutputIsRefusedAndKept) {
  struct Case {
    const char* what;
    std::function<std::string(const VeltraStretchTest&)> output;
  };
  // The first case is equal as text. The others are different strings that reach the same file,
  // and the hard link cannot be found by resolving paths, since it is a second name for the same
  // data.
  const std::vector<Case> cases = {
      {"the same path", [](const VeltraStretchTest& t) { return t.path("in.wav"); }},
      {"another spelling", [](const VeltraStretchTest& t) { return t.path("sub/../in.wav"); }},
      {"a symbolic link to the input",
       [](const VeltraStretchTest& t) {
         // A relative target is resolved from the link's own folder, so this names the input
         // beside it.
         fs::create_symlink("in.wav", t.dir / "link.wav");
         return t.path("link.wav");
       }},
      {"a hard link to the input",
       [](const VeltraStretchTest& t) {
         fs::create_hard_link(t.dir / "in.wav", t.dir / "hard.wav");
         return t.path("hard.wav");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case afresh, without the links made by the one before. The folder sub must exist
    // for sub/../in.wav to resolve.
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    writeSound(dir / "in.wav", 1.0, 44100, 2, wav16);
    const std::string input = contents(dir / "in.wav");
    // Called before the listing is taken, because two of the cases create their link here.
    const std::string output = c.output(*this);
    const std::set<std::string> before = names();

    const Outcome r = run({"-q", "1", path("in.wav"), output});
    // Status 2 stands for a command line that is refused, as for the unknown option in the help
    // test; a run that fails on its input gives 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents(dir / "in.wav"), input);
    EXPECT_EQ(names(), before);
  }
}

// The inputs fail at successive stages: opening, recognising the format, checking the rate, and
// decoding. Whatever the stage, the old output must keep its bytes and no new name may appear.
TEST_F(VeltraStretchTest, FailedRunLeavesAnExistingOutputByteIdentical) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& input)> make;  // makes the input (or nothing)
    const char* message;                              // what standard error must say
  };
  const std::vector<Case> cases = {
      {"a missing input", [](const fs::path&) {}, "cannot read"},
      {"a folder as input", [](const fs::path& input) { fs::create_directory(input); }, "not a readable sound file"},
      {"text as input", [](const fs::path& input) { std::ofstream(input) << "not a sound\n"; },
       "not a readable sound file"},
      {"a rate the library does not take",
       [](const fs::path& input) { writeSound(input, 1.0, 22050, 1, wav16); }, "sample rate of 22050 Hz"},
      // The decoder fails after a good part of the file has gone through the engine and into the output.
      {"a FLAC file cut off in the middle",
       [](const fs::path& input) {
         writeSound(input, 6.0, 44100, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
         // The first half keeps the header, so the file still opens as a sound and the error comes
         // while its samples are read. The expected word "reading" is in neither of the messages
         // for files that do not open.
         fs::resize_file(input, fs::file_size(input) / 2);
       },
       "reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path input = dir / "in.wav";
    c.make(input);
    // Plain text rather than a sound, so that no output the program writes could match it.
    const std::string precious = "an earlier result the user wants to keep\n";
    std::ofstream(dir / "out.wav", std::ios::binary) << precious;
    const std::set<std::string> before = names();

    const Outcome r = run({"-q", "1", input.string(), path("out.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(contents(dir / "out.wav"), precious);
    EXPECT_EQ(names(), before) << "a temporary file is left behind";
  }
}

TEST_F(VeltraStretchTest, SuccessfulRunReplacesTheOutputKeepingItsModeAndLink) {
  writeSound(dir / "in.wav", 2.0, 48000, 2, wav16);
  std::ofstream(dir / "out.wav") << "old";
  // Mode 0640 differs from the 0644 that a new file gets under the common umask of 022, so a
  // replacement that lost the old mode would show.
  fs::permissions(dir / "out.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::ofstream(dir / "target.wav") << "old";
  fs::create_symlink("target.wav", dir / "link.wav");

  for (const char* name : {"out.wav", "link.wav"}) {
    SCOPED_TRACE(name);
    const Outcome r = run({"-r", "1.5", "-q", "3", path("in.wav"), path(name)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Quality 3 trims the output to the input length times the ratio.
    const SoundInfo out = soundInfo(dir / name);
    // 2 s at 48000 Hz are 96000 frames, and 96000 * 1.5 = 144000.
    EXPECT_EQ(out.frames, 144000);
    EXPECT_EQ(out.rate, 48000);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.format, wav16);
  }
  EXPECT_EQ(fs::status(dir / "out.wav").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link itself must survive and the result must land in its target. Replacing the link by a
  // regular file would pass the checks in the loop, since soundInfo follows links.
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  EXPECT_EQ(soundInfo(dir / "target.wav").frames, 144000);
  EXPECT_EQ(names(), (std::set<std::string>{"in.wav", "out.wav", "link.wav", "target.wav"}));
}

// A link whose target does not exist yet is written through, relative links counted from their
// own folder, and stays a link.
TEST_F(VeltraStretchTest, ADanglingLinkAsOutputIsWrittenThroughToItsTarget) {
  writeSound(dir / "in.wav", 2.0, 48000, 2, wav16);
  fs::create_directories(dir / "sub");
  fs::create_symlink("made.wav", dir / "link.wav");
  fs::create_symlink("../link.wav", dir / "sub" / "chain.wav");
  fs::create_symlink("../elsewhere.wav", dir / "sub" / "up.wav");

  const std::vector<std::pair<const char*, const char*>> linkAndTarget = {
      {"link.wav", "made.wav"}, {"sub/chain.wav", "made.wav"}, {"sub/up.wav", "elsewhere.wav"}};
  for (const auto& [link, target] : linkAndTarget) {
    SCOPED_TRACE(link);
    fs::remove(dir / target);
    const Outcome r = run({"-r", "1.5", "-q", "3", path("in.wav"), path(link)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_EQ(soundInfo(dir / target).frames, 144000);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"in.wav", "link.wav", "made.wav", "elsewhere.wav", "sub"}));

  fs::create_symlink("loop.wav", dir / "loop.wav");
  const Outcome loop = run({"-q", "1", path("in.wav"), path("loop.wav")});
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_NE(loop.err.find("cannot write"), std::string::npos) << loop.err;
}

// 16-bit stereo WAV at 44.1 kHz whose data chunk says `claimedFrames` and that holds `frames`.
void writeWave(const fs::path& path, uint32_t frames, uint32_t claimedFrames) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
  };
  const auto u16 = [&out](uint32_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>((v >> 8) & 0xFF));
  };
  out << "RIFF";
  u32(36 + claimedFrames * 4);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  out << "data";
  u32(claimedFrames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<uint32_t>(static_cast<int16_t>(8000.0 * std::sin(0.0627 * i))) & 0xFFFF;
    u16(sample);
    u16(sample);
  }
}

// A WAV file that holds less than its header promises (cut off, or a header that claims too
// much) fails the run with both counts, unless the user accepts it.
TEST_F(VeltraStretchTest, AnInputCutShortIsAnErrorUnlessAccepted) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* counts;
  };
  const std::vector<Case> cases = {
      {"half the data chunk cut off",
       [](const fs::path& in) {
         writeWave(in, 44100, 44100);
         fs::resize_file(in, 44 + 22050 * 4);
       },
       "header promises 44100 frames, 22050 were read"},
      {"a header that claims twice the data", [](const fs::path& in) { writeWave(in, 44100, 88200); },
       "header promises 88200 frames, 44100 were read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make(dir / "in.wav");
    const std::string precious = "an earlier result the user wants to keep\n";
    std::ofstream(dir / "out.wav", std::ios::binary) << precious;

    const Outcome refused = run({"-q", "3", "-r", "2", path("in.wav"), path("out.wav")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("error: '" + path("in.wav") + "' is cut short"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.counts), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--accept-truncated"), std::string::npos) << refused.err;
    EXPECT_EQ(contents(dir / "out.wav"), precious);
    EXPECT_EQ(names(), (std::set<std::string>{"in.wav", "out.wav"}));

    const Outcome accepted = run({"--accept-truncated", "-q", "3", "-r", "2", path("in.wav"), path("out.wav")});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_NE(accepted.err.find("warning: '" + path("in.wav") + "' is cut short"), std::string::npos) << accepted.err;
    EXPECT_NE(accepted.err.find(c.counts), std::string::npos) << accepted.err;
    const std::string read = std::string(c.counts).substr(std::string(c.counts).rfind(", ") + 2);
    const long long framesRead = std::stoll(read);
    EXPECT_EQ(soundInfo(dir / "out.wav").frames, 2 * framesRead);
  }

  // A whole file says nothing of the kind.
  writeWave(dir / "whole.wav", 44100, 44100);
  const Outcome whole = run({"-q", "1", path("whole.wav"), path("whole-out.wav")});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
}

// Starts the program on in.wav and out.wav with `prepare` run in the child first, waits until
// the temporary output exists (the stretch is running), then sends `signal` (none for 0).
// Returns the exit code; *sawTemp tells whether the temporary file was seen.
int runAndSignal(const VeltraStretchTest& t, std::vector<std::string> options, int signal, bool* sawTemp,
                 const std::function<void()>& prepare = [] {}) {
  std::vector<std::string> args = std::move(options);
  args.push_back(t.path("in.wav"));
  args.push_back(t.path("out.wav"));
  std::vector<char*> argv = argvOf(args);
  const std::size_t namesBefore = t.names().size();
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prepare();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  *sawTemp = false;
  if (child < 0) {
    return -1;
  }
  for (int i = 0; i < 20000 && !*sawTemp; ++i) {
    *sawTemp = t.names().size() > namesBefore;
    if (!*sawTemp) {
      usleep(1000);
    }
  }
  if (signal != 0) {
    kill(child, signal);
  }
  int waitStatus = 0;
  return waitpid(child, &waitStatus, 0) == child ? exitCodeOf(waitStatus) : -1;
}

// Every signal that ends the program and can be caught, not only an interrupt, removes the
// temporary output and leaves the existing output alone; the program still dies of the signal.
TEST_F(VeltraStretchTest, EverySignalThatEndsTheRunRemovesTheTemporaryFileAndKeepsTheOutput) {
  writeSound(dir / "in.wav", 60.0, 32000, 1, wav16);
  const std::string precious = "an earlier result the user wants to keep\n";
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM,
                     SIGPROF, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(dir / "out.wav", std::ios::binary) << precious;
    bool sawTemp = false;
    EXPECT_EQ(runAndSignal(*this, {"-q", "5"}, signal, &sawTemp), 128 + signal);
    EXPECT_TRUE(sawTemp);
    EXPECT_EQ(contents(dir / "out.wav"), precious);
    EXPECT_EQ(names(), (std::set<std::string>{"in.wav", "out.wav"}));
  }
}

// A file size limit stops the writing with SIGXFSZ part way through the output.
TEST_F(VeltraStretchTest, AFileSizeLimitEndsTheRunWithoutATemporaryFileLeft) {
  writeSound(dir / "in.wav", 10.0, 32000, 1, wav16);
  const std::string precious = "an earlier result the user wants to keep\n";
  std::ofstream(dir / "out.wav", std::ios::binary) << precious;
  bool sawTemp = false;
  const int code = runAndSignal(*this, {"-q", "1"}, 0, &sawTemp, [] {
    const rlimit size{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &size);
  });
  EXPECT_EQ(code, 128 + SIGXFSZ);
  EXPECT_EQ(contents(dir / "out.wav"), precious);
  EXPECT_EQ(names(), (std::set<std::string>{"in.wav", "out.wav"}));
}

// Under nohup (SIGHUP ignored on entry), or as a background job of a shell without job control
// (SIGINT ignored), the signal stays ignored and the run completes.
TEST_F(VeltraStretchTest, ASignalIgnoredOnEntryStaysIgnored) {
  writeSound(dir / "in.wav", 10.0, 32000, 1, wav16);
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove(dir / "out.wav");
    bool sawTemp = false;
    EXPECT_EQ(runAndSignal(*this, {"-q", "4", "-r", "1.5"}, signal, &sawTemp, [signal] { std::signal(signal, SIG_IGN); }),
              0);
    EXPECT_TRUE(sawTemp);
    EXPECT_EQ(soundInfo(dir / "out.wav").frames, 480000);
    EXPECT_EQ(names(), (std::set<std::string>{"in.wav", "out.wav"}));
  }
}

// Long enough for the progress line (10 s and more), fast at quality 1.
constexpr double longSeconds = 10.5;

TEST_F(VeltraStretchTest, ProgressStaysOffWhenStandardErrorIsNoTerminal) {
  writeSound(dir / "in.wav", longSeconds, 32000, 1, wav16);

  const Outcome r = run({"-q", "1", path("in.wav"), path("out.wav")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // 10.5 s at 32000 Hz are 336000 frames.
  EXPECT_NE(r.out.find("336000 frames in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frames out in"), std::string::npos) << r.out;
  // A single newline means that the summary is the only line printed.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;

  const Outcome quiet = run({"--quiet", "-q", "1", path("in.wav"), path("quiet.wav")});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  // The option may silence the program but not change the length of its result.
  EXPECT_EQ(soundInfo(dir / "quiet.wav").frames, soundInfo(dir / "out.wav").frames);
}

TEST_F(VeltraStretchTest, ProgressOnATerminalEndsWithTheSummary) {
  writeSound(dir / "long.wav", longSeconds, 32000, 1, wav16);
  writeSound(dir / "short.wav", 2.0, 32000, 1, wav16);
  bool available = false;

  const Outcome shown = runOnTerminal({"-q", "1", path("long.wav"), path("out.wav")}, &available);
  if (!available) {
    GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  }
  EXPECT_EQ(shown.exitCode, 0) << shown.out;
  EXPECT_NE(shown.out.find("100%"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("x real time"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" elapsed"), std::string::npos) << shown.out;
  // One progress line, redrawn in place, then the summary as the last line.
  const std::string summary = path("long.wav") + ": 336000 frames in -> ";
  // The first line end closes the progress line, so redraws before it must not use one. After it
  // come the summary and one more line end, which has to be the last two characters of the output.
  const std::size_t lineEnd = shown.out.find("\r\n");
  ASSERT_NE(lineEnd, std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("x real time", lineEnd), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.compare(lineEnd + 2, summary.size(), summary), 0) << shown.out;
  EXPECT_EQ(shown.out.find("\r\n", lineEnd + 2), shown.out.size() - 2) << shown.out;

  const Outcome quiet = runOnTerminal({"--quiet", "-q", "1", path("long.wav"), path("out.wav")}, &available);
  EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
  EXPECT_EQ(quiet.out, "");

  const Outcome brief = runOnTerminal({"-q", "1", path("short.wav"), path("out.wav")}, &available);
  EXPECT_EQ(brief.exitCode, 0) << brief.out;
  EXPECT_EQ(brief.out.find("real time"), std::string::npos) << brief.out;
  // rfind with position 0 can match only at the start, so nothing may be printed before the
  // summary. 2 s at 32000 Hz are 64000 frames.
  EXPECT_EQ(brief.out.rfind(path("short.wav") + ": 64000 frames in -> ", 0), 0u) << brief.out;
}

TEST_F(VeltraStretchTest, HelpListsEveryOptionWithItsRangeAndDefault) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"-r, --ratio", "0.25 to 4.0", "(default 1.5)", "-q, --quality", "1 (fastest above ratio 0.5) to 5 (best)",
                           "(default 3)", "-t, --sensitivity", "0 to 1", "(default 0.5)", "--quiet", "--accept-truncated",
                           "-h, --help"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const Outcome wrong = run({"--loud", "a.wav", "b.wav"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("usage:"), std::string::npos) << wrong.err;
}

}  // namespace
