// The rows a cursor read ahead of its position while walking an index: the entries that
// follow on the same leaf, read in the frame of the row before them, so that the next
// moves copy a row instead of reading it.
//
// Contract: the table data fills and serves it, and only while nothing may have changed
// the rows since: the page managers' change generations and, for a file shared with
// other processes, the commit stamp are what they were when the rows were read. A cursor
// that walks on from the last row served gets longer runs (a streak), one that moves
// elsewhere starts again without any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/index/ZDBRecordID.h"

namespace zdb {

struct TZDBReadAhead {
  static constexpr int32_t FirstRunLength = 4;
  static constexpr int32_t MaxRunLength = 256;

  std::vector<TZDBRecordID> RecordIDs;
  std::vector<uint8_t> Rows;  // RowSize bytes per RecordID, in the same order
  int32_t RowSize = 0;
  size_t Served = 0;  // rows handed out so far

  // What the run was read under.
  int32_t IndexID = -1;
  bool IndexOnTemporaryPages = false;
  uint8_t GetMode = 0;
  int32_t LeafEntryNo = 0;  // of the row the run starts after
  uint64_t RowPagesGeneration = 0;
  uint64_t IndexPagesGeneration = 0;
  std::optional<int64_t> CommitStamp;

  // Where the cursor must stand for the run (or the streak) to go on, and how many moves
  // in a row were made in this direction.
  TZDBRecordID LastRecordID;
  bool HasLast = false;
  int32_t Streak = 0;

  bool HasRows() const { return Served < RecordIDs.size(); }
  // The length of the next run for a streak of that many moves.
  static int32_t RunLength(int32_t streak) {
    if (streak <= 0) return 0;
    const int32_t shift = streak < 7 ? streak - 1 : 6;
    const int32_t length = FirstRunLength << shift;
    return length < MaxRunLength ? length : MaxRunLength;
  }
  void DropRows() {
    RecordIDs.clear();
    Served = 0;
  }
  void Forget() {
    DropRows();
    HasLast = false;
    Streak = 0;
  }
};

}  // namespace zdb
