// Read-ahead for a cursor walking an index: a move that follows the moves before it reads
// the rows after it on the same leaf in its own frame, and the moves after it copy them
// while nothing may have changed them (see ZDBReadAhead.h).
#include <cstring>
#include <exception>

#include "engine/file/ZDBDiskPageManager.h"
#include "engine/index/ZDBBTreeRecordIndex.h"
#include "engine/table/ZDBDiskRecordManager.h"
#include "engine/table/ZDBDiskTableData.h"
#include "engine/table/ZDBIndexManager.h"
#include "engine/table/ZDBTemporaryPageManager.h"

namespace zdb {

int32_t TZDBDiskTableData::ReadAheadStreak(TZDBTableCursor& cursor, uint8_t getMode) {
  TZDBReadAhead& run = cursor.ReadAhead();
  const bool step = getMode == grmNext || getMode == grmPrior;
  if (!step || cursor.IndexID() == TZDBTableCursor::NoIndex || cursor.IsFiltered() ||
      cursor.MutableRecordBuffer() == nullptr || HasBlobFields()) {
    run.Forget();
    return -1;
  }
  const bool continues = run.HasLast && cursor.OnRow() && cursor.RecordID() == run.LastRecordID &&
                         run.GetMode == getMode && run.IndexID == cursor.IndexID();
  if (!continues) {
    run.Forget();
    return 0;
  }
  return run.Streak + 1;
}

const TZDBPageManager* TZDBDiskTableData::IndexPagesOf(const TZDBReadAhead& run) const {
  if (run.IndexOnTemporaryPages) return temporaryPages_.get();
  return &DiskPages();
}

bool TZDBDiskTableData::ReadAheadStillCurrent(const TZDBReadAhead& run) {
  const TZDBPageManager* indexPages = IndexPagesOf(run);
  if (indexPages == nullptr || indexPages->ChangeGeneration() != run.IndexPagesGeneration) return false;
  if (DiskPages().ChangeGeneration() != run.RowPagesGeneration) return false;
  if (run.RowSize != RecordBufferSize()) return false;
  // Another process's commit moves the stamp; a commit under way shows none.
  return !MultiUser() || (run.CommitStamp && CommitStamp() == run.CommitStamp);
}

bool TZDBDiskTableData::ServeReadAhead(TZDBTableCursor& cursor, uint8_t getMode) {
  TZDBReadAhead& run = cursor.ReadAhead();
  if (!run.HasRows()) return false;
  if (!ReadAheadStillCurrent(run)) {
    run.DropRows();
    return false;
  }
  const size_t taken = run.Served++;
  const TZDBRecordID recordID = run.RecordIDs[taken];
  const auto rowSize = static_cast<size_t>(run.RowSize);
  std::memcpy(cursor.MutableRecordBuffer(), run.Rows.data() + taken * rowSize, rowSize);
  // The cached path steps along the leaf with the row, so the move after the run walks
  // on from it as if it had read every row.
  TZDBIndexPositionCache& cache = cursor.PositionCache();
  if (cache.IndexID == run.IndexID && cache.RecordID == run.LastRecordID && !cache.Path.Empty()) {
    const auto step = static_cast<int32_t>(taken) + 1;
    cache.Path.Leaf().EntryNo = getMode == grmNext ? run.LeafEntryNo + step : run.LeafEntryNo - step;
    cache.RecordID = recordID;
  } else {
    cache.Clear();
  }
  cursor.SetPosition(recordID);
  run.LastRecordID = recordID;
  ++run.Streak;
  return true;
}

void TZDBDiskTableData::ReadAheadAfterMove(TZDBTableCursor& cursor, uint8_t getMode, int32_t streak) {
  TZDBReadAhead& run = cursor.ReadAhead();
  run.DropRows();
  run.HasLast = true;
  run.LastRecordID = cursor.RecordID();
  run.GetMode = getMode;
  run.IndexID = cursor.IndexID();
  run.Streak = streak;
  const int32_t length = TZDBReadAhead::RunLength(streak);
  const TZDBIndexPositionCache& cache = cursor.PositionCache();
  if (length == 0 || cache.IndexID != cursor.IndexID() || cache.RecordID != cursor.RecordID() || cache.Path.Empty())
    return;
  const int32_t session = cursor.SessionID();
  // Only rows read under the frame's own stamp count: a commit since the frame began may
  // have left pages the frame trusts out of date, and its move is read again anyway.
  std::optional<int64_t> stamp;
  if (MultiUser()) {
    if (!currentView_ || currentView_->Session != session) return;
    stamp = currentView_->CommitStamp;
    if (CommitStamp() != stamp) return;
  }
  try {
    TZDBBTreeRecordIndex& index = indexManager_->GetIndex(cursor.IndexID());
    run.IndexOnTemporaryPages = &index.Pages() != &DiskPages();
    const TZDBPageManager* indexPages = IndexPagesOf(run);
    if (indexPages != &index.Pages()) return;
    const uint64_t rowGeneration = DiskPages().ChangeGeneration();
    const uint64_t indexGeneration = indexPages->ChangeGeneration();
    index.RecordIDsAlongLeaf(session, cache.Path, getMode == grmNext, length, run.RecordIDs);
    run.RowSize = RecordBufferSize();
    const auto rowSize = static_cast<size_t>(run.RowSize);
    run.Rows.resize(run.RecordIDs.size() * rowSize);
    run.RecordIDs.resize(Records().ReadRows(session, run.RecordIDs, run.Rows.data(), rowSize));
    run.LeafEntryNo = cache.Path.Leaf().EntryNo;
    run.RowPagesGeneration = rowGeneration;
    run.IndexPagesGeneration = indexGeneration;
    run.CommitStamp = stamp;
    if (!ReadAheadStillCurrent(run)) run.DropRows();
  } catch (const std::exception&) {
    // Reading ahead is a guess: a row that cannot be read fails when a move reaches it.
    run.DropRows();
  }
}

}  // namespace zdb
