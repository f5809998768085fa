// The bounded wait for drives that may stop answering (network drives and
// UNC paths): the call runs on a helper thread of its own, on copies of what
// it needs, and is given up after a bound; a helper whose call never returns
// is left behind holding nothing of the caller's, and the program goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace host::windows {

// How long a call on a drive that may not answer is waited for.
inline constexpr std::chrono::milliseconds Bound{1500};

// Whether a host path lies on a network drive or is a UNC path.
bool IsRemotePath(const std::string& hostPath);
// Whether look-ups of a path go through the bound now: remote, and for a
// file the program can do without (LookUpWithBound).
bool IsBoundedPath(const std::string& hostPath);

template <class Result>
struct BoundedCall {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false, Ok = false;
  Result Value{};
};

// Runs work(result) (a callable that holds copies of what it uses, never
// references into the caller) on a helper thread and waits for it at most
// the bound; where `bounded` is false, on this thread.
template <class Result, class Work>
bool RunBounded(bool bounded, Result& out, Work work) {
  if (!bounded) return work(out);
  auto call = std::make_shared<BoundedCall<Result>>();
  try {
    std::thread([call, work]() mutable {
      Result value{};
      const bool ok = work(value);
      std::lock_guard<std::mutex> hold(call->Lock);
      call->Value = std::move(value);
      call->Ok = ok;
      call->Finished = true;
      call->Done.notify_all();
    }).detach();
  } catch (...) {
    return false;
  }
  std::unique_lock<std::mutex> hold(call->Lock);
  if (!call->Done.wait_for(hold, Bound, [&] { return call->Finished; }) || !call->Ok) return false;
  out = std::move(call->Value);
  return true;
}

template <class Result, class Work>
bool Bounded(const std::string& hostPath, Result& out, Work work) {
  return RunBounded(IsBoundedPath(hostPath), out, std::move(work));
}

}  // namespace host::windows
