// A temporary tree mapped as drive C: and made the working directory.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/listing.h"
#include "platform/dos/listing_testing.h"
#include "platform/program/world.h"
#include "test_tree.h"
#include "platform/dos/dos_testing.h"
#include "platform/console/console_testing.h"

class DosTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    // A world of its own: an earlier test's directory may have left its inode to this one's.
    Services = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
    Root = RealPath(MakeTempDirectory());
    SetMode(Root, 0755);
    SavedCwd = WorkingDirectoryPath();
    if (SavedCwd.empty()) SavedCwd = "/";
    UseWorkingDirectory("");
  }
  void TearDown() override {
    ChangeWorkingDirectory(SavedCwd);
    MapDrive('C', "/");
    RemoveTree(Root);
  }
  // Makes `relative` (host path below the root) the working directory.
  void UseWorkingDirectory(const std::string& relative) {
    ChangeWorkingDirectory(Root + "/" + relative);
    MapDrive('C', Root);
  }
  std::string Host(const std::string& relative) const { return Root + "/" + relative; }

  std::string Root, SavedCwd;
  std::shared_ptr<DosWorld> Services;
};
