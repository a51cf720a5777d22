// vantrellctl on a staged tree: its answers with the daemon running or not and a target running
// or not, apply against the real daemon, check on good and unreadable configurations, and its
// exit statuses for wrong arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "configuration.h"
#include "daemon_tree.h"
#include "plist_file.h"

using nlohmann::json;
using plist::Dictionary;

namespace {

// A status of -1 means that the program did not exit by itself, for example when a signal ended
// it; no real exit status has that value.
struct CtlResult {
  int status = -1;
  std::string out;
  std::string err;
};

// usr/bin/vantrellctl of the tree with `args`, no environment, its output caught in files.
CtlResult runCtl(const DaemonTree &tree, const std::vector<std::string> &args) {
  // Files hold output of any length, so the parent can wait for the exit first and read
  // afterwards. With pipes it would have to drain both while the child runs. Each run truncates
  // the files of the run before.
  const std::string outPath = tree.root() + "/ctl.out";
  const std::string errPath = tree.root() + "/ctl.err";
  const std::string program = tree.root() + "/usr/bin/vantrellctl";
  // The pointers lead into the strings of args, which outlive the fork, and the list must end in a
  // null pointer. The casts are there because execve takes non-const strings, which it does not
  // change.
  std::vector<char *> argv{const_cast<char *>("vantrellctl")};
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // Between fork and execve the child makes only plain system calls, since a lock or a buffer
  // copied from the parent may be in any state here.
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    char *const environment[] = {nullptr};
    execve(program.c_str(), argv.data(), environment);
    // Reached only when execve fails. _exit leaves out the exit handlers and stream buffers
    // inherited from the test program, and 127 differs from the statuses the tests expect.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(outPath), readText(errPath)};
}

// The tag keeps the targets of different tests apart and the process id those of different runs:
// 's' in process 1234 gives vcs1234.
std::string uniqueName(char tag) { return std::string("vc") + tag + std::to_string(getpid()); }

Dictionary configWith(const std::string &name, const Dictionary &settings) {
  return {{"Enabled", true}, {"AppConfigs", Dictionary{{name, settings}}}};
}

// The line names both target and pid, so a line about another process of the same name does not
// count.
bool applied(const DaemonTree &tree, const std::string &name, pid_t pid) {
  return tree.logHas("[守护] " + name + " PID:" + std::to_string(pid) + " 完成");
}

class Ctl : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so without root no daemon is started.
    if (geteuid() != 0) GTEST_SKIP() << "the daemon changes other processes' standing only as root";
  }
  DaemonTree tree;
};

TEST_F(Ctl, AnswersHelpAndVersionAndRefusesWrongArgumentsWithStatus2) {
  // Both texts are compared as beginnings, so a row gives just enough to recognise the answer, and
  // an empty text matches whatever the stream holds.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } cases[] = {
      {{"--help"}, 0, "usage: vantrellctl status [--json]", ""},
      {{"--version"}, 0, "vantrellctl 1.0.0\n", ""},
      {{}, 2, "", "vantrellctl: no command given\nusage: vantrellctl"},
      {{"stop"}, 2, "", "vantrellctl: unknown command 'stop'\nusage:"},
      {{"status", "--yaml"}, 2, "", "vantrellctl: status: unknown option '--yaml'\nusage:"},
      {{"apply", "now"}, 2, "", "vantrellctl: apply: unexpected argument 'now'\nusage:"},
      {{"check", "a", "b"}, 2, "", "vantrellctl: check: too many arguments\nusage:"},
      {{"check", "--json"}, 2, "", "vantrellctl: check: unknown option '--json'\nusage:"},
  };
  for (const auto &c : cases) {
    const CtlResult result = runCtl(tree, c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(result.status, c.status) << shown;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << shown << ": " << result.out;
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << shown << ": " << result.err;
  }
  // The same version as the daemon's.
  const std::string version = runCtl(tree, {"--version"}).out;
  // The part from the first space on is compared, so "vantrellctl 1.0.0\n" is reduced to "
  // 1.0.0\n" and the program's name plays no part.
  EXPECT_EQ(version.substr(version.find(' ')), std::string(" ") + "1.0.0\n");
}

TEST_F(Ctl, StatusReportsTheDaemonAndEachTargetAsTheKernelHoldsThem) {
  const struct {
    bool daemonRuns;
    bool targetRuns;
  } states[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto &state : states) {
    // Hides the fixture's tree on purpose: each state needs its own files, log and processes, or a
    // daemon from one round would still be there in the next.
    DaemonTree tree;
    const std::string name = uniqueName('s');
    tree.writeConfiguration(configWith(name, {{"NiceValue", 6}, {"JetsamPriority", 40}, {"StripManaged", true}}));
    // The target starts before the daemon does, and its pid is kept for the comparisons below. The
    // 0 stands for no target and is not compared with anything.
    const pid_t target = state.targetRuns ? tree.startTarget(name) : 0;
    if (state.daemonRuns) {
      tree.startDaemon();
      // Asking for the status before the daemon has finished starting would be a race. With a
      // target, the wait below also covers the pass that sets nice and band, so the values read
      // later are settled.
      ASSERT_TRUE(waitFor([&] { return tree.logHas("[守护] Vantrell 后台守护进程初始化完成"); }));
      if (state.targetRuns) {
        ASSERT_TRUE(waitFor([&] { return applied(tree, name, target); })) << tree.log();
      }
    }
    const std::string label = std::string(state.daemonRuns ? "daemon" : "no daemon") + ", " +
                              (state.targetRuns ? "target" : "no target");
    // Exit status 0 is expected in all four states: a daemon or target that is not running is an
    // answer here, not a failure.
    const CtlResult result = runCtl(tree, {"status", "--json"});
    ASSERT_EQ(result.status, 0) << label << result.err;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["daemon"]["running"], state.daemonRuns) << label;
    if (state.daemonRuns) {
      EXPECT_EQ(report["daemon"]["pid"], tree.daemonPid()) << label;
      EXPECT_TRUE(report["daemon"]["capEff"].is_string()) << label;
      EXPECT_TRUE(report["daemon"]["capabilities"]["cap_sys_nice"].get<bool>()) << label;
    }
    ASSERT_EQ(report["targets"].size(), 1u) << label;
    const json &entry = report["targets"][0];
    EXPECT_EQ(entry["name"], name);
    // Expected with and without a daemon or a process, so this has to follow from the
    // configuration and not from anything that runs.
    EXPECT_TRUE(entry["locked"].get<bool>()) << label;
    ASSERT_EQ(entry["processes"].size(), state.targetRuns ? 1u : 0u) << label;
    if (state.targetRuns) {
      const json &process = entry["processes"][0];
      EXPECT_EQ(process["pid"], target) << label;
      // The daemon's settings once it ran; the system's defaults before.
      EXPECT_EQ(process["nice"], state.daemonRuns ? 6 : 0) << label;
      EXPECT_EQ(process["band"], state.daemonRuns ? 40 : 100) << label;
    }
    if (state.daemonRuns && state.targetRuns) {
      // The 17 characters in front of the message are cut off, as they differ from run to run. The
      // rest must match to the end, pid included.
      EXPECT_EQ(entry["lastLogLine"].get<std::string>().substr(17),
                "[守护] " + name + " PID:" + std::to_string(target) + " 完成");
    } else {
      // JSON null, not an empty string, stands for a target about which nothing has been logged.
      EXPECT_TRUE(entry["lastLogLine"].is_null()) << label;
    }
  }
}

// A target that holds every copy of its process lists each one, the first first, as held.
TEST_F(Ctl, StatusListsEveryProcessOfATargetThatHoldsThemAll) {
  DaemonTree tree;
  const std::string name = uniqueName('w');
  tree.writeConfiguration(configWith(name, {{"NiceValue", 6}, {"AllProcesses", true}}));
  const pid_t first = tree.startTarget(name);
  const pid_t second = tree.startTarget(name);
  // The expected order is by pid, and pids normally grow, so the first process started has the
  // lower one. After a wrap the checks below would fail for a reason outside the program, hence
  // the stop here.
  ASSERT_LT(first, second) << "the pids wrapped round; run again";
  tree.startDaemon();
  // The log line is awaited for the first process only; the second is judged by its nice value in
  // the kernel. Both must be settled before the status is read.
  ASSERT_TRUE(waitFor([&] { return applied(tree, name, first) && getpriority(PRIO_PROCESS, id_t(second)) == 6; }))
      << tree.log();

  const CtlResult result = runCtl(tree, {"status", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json report = json::parse(result.out);
  const json &processes = report["targets"][0]["processes"];
  ASSERT_EQ(processes.size(), 2u) << result.out;
  EXPECT_EQ(processes[0]["pid"], first);
  EXPECT_EQ(processes[1]["pid"], second);
  for (const json &process : processes) EXPECT_EQ(process["nice"], 6) << process["pid"];
}

TEST_F(Ctl, StatusInTextSaysWhetherTheDaemonRunsAndWhyNoConfigurationWasRead) {
  const std::string config = tree.prefPath(vantrell::kConfigFileName);
  // Nothing has been written to the tree yet, so this asks about a missing configuration. The
  // reason appears in the report and the exit status is still 0.
  CtlResult result = runCtl(tree, {"status"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("configuration: " + config + " (No such file or directory)\n"), std::string::npos)
      << result.out;

  const std::string name = uniqueName('t');
  tree.writeConfiguration(configWith(name, {{"NiceValue", 2}}));
  result = runCtl(tree, {"status"});
  EXPECT_NE(result.out.find("configuration: " + config + " (enabled)\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("vantrelld:     not running\n"), std::string::npos) << result.out;
  // The line breaks around the name tie it to a line of its own, so the name appearing inside some
  // other line would not satisfy this.
  EXPECT_NE(result.out.find("\n" + name + "\n  process:   not running\n"), std::string::npos) << result.out;

  const pid_t daemon = tree.startDaemon();
  ASSERT_TRUE(waitFor([&] { return tree.logHas("[守护] Vantrell 后台守护进程初始化完成"); }));
  result = runCtl(tree, {"status"});
  EXPECT_NE(result.out.find("vantrelld:     running, pid " + std::to_string(daemon) + "\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("capabilities:  CapEff "), std::string::npos) << result.out;
}

TEST_F(Ctl, ApplyReturnsOnceTheDaemonsPassHasEnded) {
  const std::string name = uniqueName('a');
  tree.writeConfiguration(configWith(name, {{"NiceValue", 3}}));
  const pid_t target = tree.startTarget(name);

  // The configuration and the target are both in place, so the missing daemon is the only thing
  // that can make apply fail.
  CtlResult result = runCtl(tree, {"apply"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("vantrellctl: vantrelld is not running on " + tree.root() + "\n", 0), 0u) << result.err;

  tree.startDaemon();
  // The first pass must be over before the next apply, or that one might still find something to
  // change.
  ASSERT_TRUE(waitFor([&] { return applied(tree, name, target); })) << tree.log();
  // A pass that changes nothing still ends, and apply says so.
  result = runCtl(tree, {"apply"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A changed setting is in force when apply returns.
  tree.writeConfiguration(configWith(name, {{"NiceValue", 9}}));
  result = runCtl(tree, {"apply"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Read at once, without waitFor: the value has to have gone from 3 to 9 by the time apply
  // returns. Waiting here would hide an apply that returns too early.
  EXPECT_EQ(niceOf(target), 9) << tree.log();
}

// No daemon or target is started, so the answers come from the file alone.
TEST_F(Ctl, CheckSaysWhatTheDaemonWouldDoAndRefusesWhatItCannotRead) {
  const std::string bad = tree.root() + "/bad.plist";
  // The XML breaks off after a key, with no value and no closing tags, so it cannot be parsed
  // although the file itself opens.
  std::ofstream(bad) << "<plist><dict><key>Enabled</key>";
  const std::string folder = tree.root() + "/folder.plist";
  std::filesystem::create_directory(folder);
  const std::string good = tree.root() + "/good.plist";
  // One readable file holds several oddities at once: a log limit of 0, a band out of range,
  // settings that are text, and a name with a line break. Check still ends with 0 for it, because
  // the daemon can read the file and skips or adjusts single entries.
  ASSERT_TRUE(plist::writeFileAtomically(
      good,
      plist::Value(Dictionary{{"Enabled", true},
                              {"LogSizeLimit", 0},
                              {"AppConfigs", Dictionary{{"kept", Dictionary{{"JetsamPriority", 500}, {"CheckInterval", 5}}},
                                                        {"odd", std::string("text")},
                                                        {"two\nlines", Dictionary{}}}}}),
      0644));

  // The row with "check" alone falls back to the tree's own configuration path, where this test
  // has put nothing. The good file appears once for each line looked for. The name with the line
  // break is shown with \x0a in its place, so one name cannot spread over two lines of the report.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string text;  // on standard output for 0, standard error for 1
  } cases[] = {
      {{"check", bad}, 1, "vantrellctl: " + bad + ": not a property list the daemon can read\n"},
      {{"check", folder}, 1, "vantrellctl: " + folder + ": not a regular file\n"},
      {{"check", tree.root() + "/none"}, 1, "vantrellctl: " + tree.root() + "/none: No such file or directory\n"},
      {{"check"}, 1, "vantrellctl: " + tree.prefPath(vantrell::kConfigFileName) + ": No such file or directory\n"},
      {{"check", good}, 0, "LogSizeLimit:  the log is never cleared\n"},
      {{"check", good}, 0, "  jetsam:        band 500: beyond the kernel's bands, retried as 50\n"},
      {{"check", good}, 0, "  checked by:    its own timer, every 5 s\n"},
      {{"check", good}, 0, "\nodd\n  skipped:       its settings are not a dictionary\n"},
      {{"check", good}, 0, "\ntwo\\x0alines\n  skipped:       its name holds a control character\n"},
  };
  for (const auto &c : cases) {
    const CtlResult result = runCtl(tree, c.args);
    EXPECT_EQ(result.status, c.status) << c.args.back();
    // Findings about a readable file go to standard output and refusals to standard error, so the
    // status tells which stream to search.
    const std::string &text = c.status == 0 ? result.out : result.err;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.args.back() << ":\n" << text;
  }
}

}  // namespace
