// A cursor walking an index copies the rows it read ahead of itself: the walk must still
// give every row once, in order, both ways and across leaves, and a change made between
// two moves (by another cursor, another session or the cursor itself) must show at the
// next move as it would without any read-ahead.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/table/ZDBTableCheck.h"
#include "tests/engine/table/support/TableDataTestSupport.h"

namespace zdb::testing {
namespace {

constexpr int32_t FirstYear = 1000;
constexpr int32_t YearCount = 3000;  // spread over many leaves of the index
constexpr int32_t YearStep = 2;      // odd years are free for rows inserted ahead

class TableDataReadAhead : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Fill(path); }
  bool MultiUser() const { return GetParam(); }

  // A new file of that name with the years, every other one.
  void Fill(const std::string& file) const {
    CreateDatabaseFile(file);
    Connection connection(file, MultiUser());
    CreateMaximo(connection);
    TZDBTableCursor cursor(connection.session, "Maximo");
    TZDBOpenTable table(connection.Data(), cursor);
    connection.session.SetInTransaction(true);
    for (int32_t i = 0; i < YearCount; ++i) InsertYear(table, FirstYear + i * YearStep);
    connection.session.SetInTransaction(false);
    connection.Data().Commit(connection.session.SessionID(), true);
  }

  // Steps the cursor `count` times; the first field of each row reached.
  static std::vector<int32_t> Walk(TZDBOpenTable& table, uint8_t mode, int32_t count) {
    std::vector<int32_t> years;
    for (int32_t i = 0; i < count && table.Data().GetRecord(table.Cursor(), mode) == grOK; ++i)
      years.push_back(Row(table).Integer(0));
    return years;
  }

  ScratchFolder folder;
  std::string path = folder.File("ahead.zdb");
};

TEST_P(TableDataReadAhead, AWalkGivesEveryRowOnceInOrderBothWays) {
  Connection connection(path, MultiUser());
  TZDBTableCursor cursor(connection.session, "Maximo");
  TZDBOpenTable table(connection.Data(), cursor);
  cursor.SetIndexID(IndexIDOf(table, "ANY"));
  std::vector<int32_t> expected(YearCount);
  for (int32_t i = 0; i < YearCount; ++i) expected[static_cast<size_t>(i)] = FirstYear + i * YearStep;

  EXPECT_EQ(Years(table), expected);
  const std::vector<int32_t> backwards = Years(table, true);
  EXPECT_EQ(std::vector<int32_t>(backwards.rbegin(), backwards.rend()), expected);

  // Turning round in the middle of a run gives the rows just passed, and the amounts are
  // the rows' own.
  cursor.SetToBegin();
  ASSERT_EQ(Walk(table, grmNext, 700).back(), FirstYear + 699 * YearStep);
  EXPECT_EQ(Walk(table, grmPrior, 3), (std::vector<int32_t>{FirstYear + 698 * YearStep, FirstYear + 697 * YearStep,
                                                             FirstYear + 696 * YearStep}));
  EXPECT_EQ(Row(table).Float(1), FirstYear + 696 * YearStep + 0.25);
  EXPECT_EQ(Walk(table, grmNext, 2), (std::vector<int32_t>{FirstYear + 697 * YearStep, FirstYear + 698 * YearStep}));
}

struct ChangeAhead {
  const char* name;
  // Made by `other` (another cursor on the table) while `walker` stands on `here`, with
  // the row after it being `here + YearStep`; answers the year the walker's next move
  // must reach and the amount it must read there.
  std::function<std::pair<int32_t, double>(TZDBOpenTable& other, int32_t here)> change;
};

// Stands the other cursor on a year by its index, with the row in its buffer.
void StandOn(TZDBOpenTable& table, int32_t year) {
  SearchKey key(table);
  table.Cursor().SetSearchKey(key.Year(year), key.Size(), 1);
  ASSERT_TRUE(table.Data().FindKey(table.Cursor(), TZDBSearchOperator::Equal));
  ASSERT_EQ(table.Data().GetRecord(table.Cursor(), grmCurrent), grOK);
}

const ChangeAhead ChangesAhead[] = {
    {"update of the next row",
     [](TZDBOpenTable& other, int32_t here) {
       StandOn(other, here + YearStep);
       Row(other).SetFloat(1, -1.5);
       PostUpdate(other.Data(), other.Cursor());
       return std::pair{here + YearStep, -1.5};
     }},
    {"delete of the next row",
     [](TZDBOpenTable& other, int32_t here) {
       StandOn(other, here + YearStep);
       PostDelete(other.Data(), other.Cursor());
       return std::pair{here + 2 * YearStep, here + 2 * YearStep + 0.25};
     }},
    {"insert between this row and the next",
     [](TZDBOpenTable& other, int32_t here) {
       InsertYear(other, here + 1);
       return std::pair{here + 1, here + 1 + 0.25};
     }},
};

TEST_P(TableDataReadAhead, AChangeByAnotherCursorBetweenMovesShowsAtTheNextMove) {
  int32_t caseNo = 0;
  for (const ChangeAhead& change : ChangesAhead) {
    SCOPED_TRACE(change.name);
    const std::string file = folder.File("change" + std::to_string(++caseNo) + ".zdb");
    Fill(file);
    Connection connection(file, MultiUser());
    TZDBTableCursor walkerCursor(connection.session, "Maximo");
    TZDBOpenTable walker(connection.Data(), walkerCursor);
    walkerCursor.SetIndexID(IndexIDOf(walker, "ANY"));
    walkerCursor.SetToBegin();
    const int32_t here = Walk(walker, grmNext, 40).back();  // well into a run read ahead

    TZDBTableCursor otherCursor(connection.session, "Maximo");
    TZDBOpenTable other(connection.Data(), otherCursor);
    otherCursor.SetIndexID(IndexIDOf(other, "ANY"));
    // Inside the session's transaction: no commit tells of the change, only the pages.
    connection.session.SetInTransaction(true);
    const auto [year, amount] = change.change(other, here);

    ASSERT_EQ(walker.Data().GetRecord(walkerCursor, grmNext), grOK);
    EXPECT_EQ(Row(walker).Integer(0), year);
    EXPECT_EQ(Row(walker).Float(1), amount);
    connection.session.SetInTransaction(false);
    connection.Data().Commit(connection.session.SessionID(), true);
    EXPECT_TRUE(CheckTable(walker.Data(), walkerCursor.SessionID()).Ok());
  }
}

TEST_P(TableDataReadAhead, ACommitOfAnotherSessionBetweenMovesShowsAtTheNextMove) {
  if (!MultiUser()) GTEST_SKIP() << "one session per file in single-user mode";
  Connection first(path, true);
  TZDBTableCursor walkerCursor(first.session, "Maximo");
  TZDBOpenTable walker(first.Data(), walkerCursor);
  walkerCursor.SetIndexID(IndexIDOf(walker, "ANY"));
  walkerCursor.SetToBegin();
  const int32_t here = Walk(walker, grmNext, 40).back();

  Connection second(path, true);
  TZDBTableCursor otherCursor(second.session, "Maximo");
  TZDBOpenTable other(second.Data(), otherCursor);
  InsertYear(other, here + 1);

  EXPECT_EQ(Walk(walker, grmNext, 2), (std::vector<int32_t>{here + 1, here + YearStep}));
}

TEST_P(TableDataReadAhead, AFilterSetBetweenMovesHoldsAtTheNextMove) {
  Connection connection(path, MultiUser());
  TZDBTableCursor cursor(connection.session, "Maximo");
  TZDBOpenTable table(connection.Data(), cursor);
  cursor.SetIndexID(IndexIDOf(table, "ANY"));
  cursor.SetToBegin();
  const int32_t here = Walk(table, grmNext, 40).back();
  const TZDBFieldDef& year = table.Data().FieldManager()->FieldDefs().Items(0);
  cursor.SetFilterCallback([&](const uint8_t* row) { return le::GetI32(row + year.MemoryOffset()) % 10 == 0; });
  ASSERT_EQ(table.Data().GetRecord(cursor, grmNext), grOK);
  const int32_t next = Row(table).Integer(0);
  EXPECT_GT(next, here);
  EXPECT_EQ(next % 10, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, TableDataReadAhead, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                           return mode.param ? std::string("MultiUser") : std::string("SingleUser");
                         });

}  // namespace
}  // namespace zdb::testing
