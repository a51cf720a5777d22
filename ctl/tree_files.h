// Where this program's tree keeps what it reads: found through libroot like every other program
// of the tree, so a vantrellctl looks at the tree it is installed in.
#pragma once

#include <string>

struct TreeFiles {
  std::string root;           // the jailbreak root
  std::string preferences;    // the Preferences folder
  std::string configuration;  // com.qel.vantrell.plist
  std::string status;         // com.qel.vantrell.status.plist
  std::string log;            // Vantrell.log
  std::string lock;           // var/run/vantrelld.lock
};

TreeFiles treeFiles();
