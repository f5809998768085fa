// A temporary tree mapped as drive C: and made the working directory.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/dos/world.h"
#include "test_tree.h"

class DosTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    // A world of its own: an earlier test's directory may have left its inode to this one's.
    Services = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
    char* real = realpath(MakeTempDirectory().c_str(), nullptr);
    Root = real;
    free(real);
    chmod(Root.c_str(), 0755);
    char cwd[4096];
    SavedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    UseWorkingDirectory("");
  }
  void TearDown() override {
    if (chdir(SavedCwd.c_str()) != 0) perror("chdir");
    MapDrive('C', "/");
    RemoveTree(Root);
  }
  // Makes `relative` (host path below the root) the working directory.
  void UseWorkingDirectory(const std::string& relative) {
    if (chdir((Root + "/" + relative).c_str()) != 0) perror("chdir");
    MapDrive('C', Root);
  }
  std::string Host(const std::string& relative) const { return Root + "/" + relative; }

  std::string Root, SavedCwd;
  std::shared_ptr<DosWorld> Services;
};
