// The lock that serialises the updates of one state file between processes. Every update of a
// state file loads it, changes the record and saves it whole; two commands doing that at once
// would each save over the other's change. An update holds an advisory lock (flock) on the
// folder that holds the state file from before its load until after its save. The kernel drops
// the lock when the holder dies, so a killed command never leaves a stale lock behind. Reads that
// change nothing take no lock: the atomic save keeps them from seeing a torn file.
#pragma once

#include <chrono>
#include <filesystem>

namespace quorvel::core::state {

class StateLock {
 public:
  // Locks `folder` exclusively, waiting at most `wait` for another holder. Takes no lock when the
  // folder does not exist (the load that follows then reports the missing state file). A lock on
  // a folder that this process already holds is shared with the holder, so updates may nest.
  // Raises FileSystemError naming the folder when it cannot be opened or the wait runs out.
  explicit StateLock(const std::filesystem::path& folder, std::chrono::milliseconds wait = std::chrono::seconds(30));
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace quorvel::core::state
