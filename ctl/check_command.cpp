/*
 * Prints what a configuration would lead to: the global switches first, then for each AppConfigs
 * entry either the reason it is skipped or its plan, both worked out by shared helpers and only
 * formatted here.
 */
#include "check_command.h"

#include <cstdio>

#include "configuration.h"
#include "configuration_file.h"
#include "target_plan.h"
#include "tree_files.h"

namespace {

void printSwitch(const plist::Dictionary &config) {
  if (vantrell::isEnabled(config)) {
    printf("Enabled:       true\n");
  } else {
    printf("Enabled:       not true: the daemon acts on no target and hands back what it changed\n");
  }
  const int64_t logLimit = vantrell::logSizeLimit(config);
  if (logLimit > 0) {
    printf("LogSizeLimit:  the log is cleared past %lld bytes\n", static_cast<long long>(logLimit));
  } else {
    printf("LogSizeLimit:  the log is never cleared\n");
  }
}

}  // namespace

int runCheck(const std::optional<std::string> &file) {
  const std::string path = file.value_or(treeFiles().configuration);
  const ConfigurationFile read = readConfigurationFile(path);
  if (!read.config) {
    fprintf(stderr, "vantrellctl: %s: %s\n", path.c_str(), read.problem.c_str());
    return 1;
  }
  const plist::Dictionary *config = &*read.config;
  printf("%s\n", path.c_str());
  printSwitch(*config);
  const plist::Value *configs = plist::find(*config, vantrell::kAppConfigs);
  // A missing or mistyped AppConfigs still counts as a successful read, hence status 0; the null
  // test must come first.
  if (configs == nullptr || configs->asDictionary() == nullptr) {
    printf("AppConfigs:    %s: no targets\n", configs == nullptr ? "absent" : "not a dictionary");
    return 0;
  }
  for (const auto &[name, entry] : *configs->asDictionary()) {
    printf("\n%s\n", printableName(name).c_str());
    // Has to precede describeTargetPlan, whose argument dereferences asDictionary() unchecked. A
    // skipped entry leaves the exit status at 0.
    if (const auto why = whyUnusable(name, entry)) {
      printf("  skipped:       %s\n", why->c_str());
      continue;
    }
    for (const auto &[label, plan] : describeTargetPlan(*entry.asDictionary())) {
      // The colon joins the label before padding, so it counts towards the 14 columns.
      printf("  %-14s %s\n", (label + ":").c_str(), plan.c_str());
    }
  }
  return 0;
}
