// The fake host's test binary: every test runs on a machine of its own,
// made before the test starts and gone when it ends.
#include <gtest/gtest.h>
#include <memory>

#include "fake_tree.h"
#include "platform/host/fake/machine.h"
#include "platform/readahead/read_ahead.h"

namespace {

class FreshMachineEachTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    machine_ = std::make_unique<fake::Machine>(++generation_);
    MakeStandardLayout(*machine_);
    fake::Install(machine_.get());
  }
  void OnTestEnd(const testing::TestInfo&) override {
    // A walk that a test ended early leaves its workers running: they go
    // before the machine they read. A worker that has ended may still be
    // leaving its last host call: the machine joins it as it goes, and only
    // then is it uninstalled.
    StopReadAhead();
    machine_.reset();
    fake::Install(nullptr);
  }

 private:
  std::unique_ptr<fake::Machine> machine_;
  uint64_t generation_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshMachineEachTest);
  return RUN_ALL_TESTS();
}
