// An optional trace of a touch report's way through the process, hop by hop,
// for the benchmarks: where the time between a report at the hidraw node and
// the pointer motion at the X server goes.
//
// It is off unless the environment variable BOARD_HOP_TRACE names a file that
// already holds a ring (CreateRingFile makes one). Off, a hop costs a check of
// one pointer (the frame hand-off below: of a thread-local value). On, each
// hop appends one Record, (hop, the report's scan time, CLOCK_MONOTONIC in
// ns), to a fixed ring in a shared mapping of that file: an atomic
// fetch-and-add for the slot and clock_gettime (the vDSO), no system call, no
// lock and no allocation per record. Every process and library that sees the
// variable maps the same file, so libLumo's threads, the daemon's and the
// benchmark's own write into one ring and share one clock.
//
// The recorder is header-only: libLumo (hidden visibility, so nothing of it
// leaves the library) and the daemon each compile their own copy, and the
// file's layout below is what they share. The ring is written by several
// processes at once; a reader reads the records once the writers have gone
// quiet (the benchmark waits for the pointer to settle after each report).
//
// Hops, in the order a raw-touch report passes them; the scan time is the
// 16-bit one of the report, so a reader joins the hops of one report by it
// (-1 where it is not known, e.g. a report of another kind):
//   kNodeWritten         the benchmark, just before it writes the node
//   kReaderRead          libLumo's reader: its read returned the report
//   kDispatcherDequeued  libLumo's dispatcher took the report off the queue
//   kCallbackEntered     the daemon's raw-touch callback was entered
//   kFrameTaken          the work thread starts a pass with the new frame
//   kXFlushed            the work thread's first XFlush after a motion that
//                        followed kFrameTaken, once XFlush has returned
//   kObserverSaw         the benchmark's XInput2 observer read the motion
#ifndef HOPTRACE_HOPTRACE_H
#define HOPTRACE_HOPTRACE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HopTrace {

constexpr const char kEnvVariable[] = "BOARD_HOP_TRACE";

enum Hop : uint32_t {
  kNodeWritten,
  kReaderRead,
  kDispatcherDequeued,
  kCallbackEntered,
  kFrameTaken,
  kXFlushed,
  kObserverSaw,
  kHopCount
};

constexpr int kNoScanTime = -1;

struct Record {
  uint32_t hop;     // a Hop
  int32_t scanTime; // the report's scan time, or kNoScanTime
  uint64_t ns;      // CLOCK_MONOTONIC
};
static_assert(sizeof(Record) == 16, "a record is 16 bytes");

// The file: this header, then kCapacity records. Record i (counting from the
// first ever appended) sits in slot i % kCapacity.
constexpr uint64_t kMagic = 0x31676e6952706f48; // "HopRing1"
constexpr uint32_t kCapacity = 1u << 16;

struct Ring {
  uint64_t magic;
  uint32_t capacity;
  uint32_t recordSize;
  std::atomic<uint64_t> appended; // records appended so far
  uint64_t reserved;
  Record records[kCapacity];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the index is shared between processes");

inline uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Makes path a new, empty ring (replacing what was there). False on failure.
inline bool CreateRingFile(const char *path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = ftruncate(fd, sizeof(Ring)) == 0;
  if (ok) {
    // The rest (the index and the records) stays zero.
    const struct {
      uint64_t magic;
      uint32_t capacity;
      uint32_t recordSize;
    } head{kMagic, kCapacity, sizeof(Record)};
    static_assert(sizeof head == offsetof(Ring, appended), "the ring's head");
    ok = pwrite(fd, &head, sizeof head, 0) == ssize_t(sizeof head);
  }
  close(fd);
  return ok;
}

// Maps the ring in path, shared; nullptr when the file holds none.
inline Ring *MapRing(const char *path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  void *map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size == off_t(sizeof(Ring)))
    map =
        mmap(nullptr, sizeof(Ring), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd); // the mapping stays
  if (map == MAP_FAILED)
    return nullptr;
  auto *ring = static_cast<Ring *>(map);
  if (ring->magic != kMagic || ring->capacity != kCapacity ||
      ring->recordSize != sizeof(Record)) {
    munmap(map, sizeof(Ring));
    return nullptr;
  }
  return ring;
}

inline void UnmapRing(Ring *ring) {
  if (ring)
    munmap(ring, sizeof(Ring));
}

inline void Append(Ring &ring, Hop hop, int scanTime, uint64_t ns = NowNs()) {
  const uint64_t i = ring.appended.fetch_add(1, std::memory_order_relaxed);
  Record &record = ring.records[i % kCapacity];
  record.hop = hop;
  record.scanTime = scanTime;
  record.ns = ns;
}

// This process's ring: mapped on the first call from the file the
// environment names, nullptr (tracing off) without one. It stays mapped
// until the process ends.
inline Ring *ProcessRing() {
  static Ring *const ring = [] {
    const char *path = std::getenv(kEnvVariable);
    return path && *path ? MapRing(path) : nullptr;
  }();
  return ring;
}

inline bool On() {
  return ProcessRing() != nullptr;
}

// Records hop for the report with scanTime, when tracing is on.
inline void Note(Hop hop, int scanTime) {
  if (Ring *ring = ProcessRing())
    Append(*ring, hop, scanTime);
}

// The hand-off from a frame to the X flush that shows it, on the work thread:
// FrameTaken records kFrameTaken and remembers the frame; the next motion
// sent on the same thread (MotionQueued) claims it, and the first flush after
// that motion (Flushed) records kXFlushed for it. Off, MotionQueued and
// Flushed only look at a thread-local value.
inline thread_local int t_frameScanTime = kNoScanTime;
inline thread_local int t_motionScanTime = kNoScanTime;

inline void FrameTaken(int scanTime) {
  if (!On())
    return;
  Note(kFrameTaken, scanTime);
  t_frameScanTime = scanTime;
  t_motionScanTime = kNoScanTime;
}

inline void MotionQueued() {
  if (t_frameScanTime != kNoScanTime) {
    t_motionScanTime = t_frameScanTime;
    t_frameScanTime = kNoScanTime;
  }
}

inline void Flushed() {
  if (t_motionScanTime != kNoScanTime) {
    Note(kXFlushed, t_motionScanTime);
    t_motionScanTime = kNoScanTime;
  }
}

} // namespace HopTrace

#endif // HOPTRACE_HOPTRACE_H
