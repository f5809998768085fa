// Directories read ahead of a walk on worker threads: opened, listed, named
// and their entries' facts told before the walk reaches them, in the order
// it will, within a bounded window. The walk stays on its own thread and sees
// exactly what it would have read itself: where a directory is not ready it
// reads it itself, and where one changed after it was read ahead it is read
// again.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/names/attributes.h"
#include "platform/names/entries.h"
#include "platform/readahead/read_ahead_window.h"

// Ends the workers once their tasks are done and frees what the walk gave
// back; the next walk starts them again.
void StopReadAhead();
struct AheadDir;

// The walk is done with a directory and with everything read ahead below it.
void ReleaseAhead(AheadDir* dir);

// The walk's hold on a directory read ahead, which gives it back (with
// everything below it that the walk did not take) when it ends.
class AheadHold {
 public:
  AheadHold() = default;
  explicit AheadHold(AheadDir* dir) : dir_(dir) {}
  AheadHold(AheadHold&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  AheadHold& operator=(AheadHold&& other) noexcept {
    AheadHold gone(std::move(*this));
    dir_ = std::exchange(other.dir_, nullptr);
    return *this;
  }
  ~AheadHold() {
    if (dir_) ReleaseAhead(dir_);
  }
  void Reset() { AheadHold gone(std::move(*this)); }
  AheadDir& operator*() const { return *dir_; }
  explicit operator bool() const { return dir_ != nullptr; }

 private:
  AheadDir* dir_ = nullptr;
};

// A walk lists the directory `host`, whose names are `names`: its entries'
// facts and its subdirectories are read ahead from now on. Empty where
// nothing is.
AheadHold ReadAheadFrom(host::Dir& host, std::shared_ptr<const NameTable> names);
// The facts of entry `index`, waiting for them or telling them here; null
// when it is gone. `known` is false when the facts were not kept: the caller
// asks the host.
const EntryFacts* AheadFacts(AheadDir& dir, size_t index, bool& known);
// The directory of entry `index` (named `name`, seen as `expected`), read
// ahead and unchanged since; empty when the caller must open it itself.
AheadHold TakeAheadChild(AheadDir& parent, size_t index, const char* name, const host::FileId& expected);
const host::Scan& ScanOfAhead(const AheadDir& dir);
std::shared_ptr<const NameTable> NamesOfAhead(const AheadDir& dir);
