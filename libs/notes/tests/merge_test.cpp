/*
 * Tests that two databases exchanging note ops end up with the same rows. Changes made through the
 * store functions leave dirty rows; their ops are applied on the other device and then marked
 * pushed. Most of the tests check the outcome of one exchange, then let the devices settle and
 * compare all rows, tombstones included.
 */
#include "cv/notes/merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/core/ids.hpp"
#include "cv/notes/store.hpp"
#include "notes_db.hpp"

namespace cv::notes {
namespace {

using Kind = ApplyOutcome::Kind;
using testing::Device;

// Two devices that sync through the ops each pushes: what one has not pushed
// yet is applied on the other, then marked pushed, as the sync engine does.
class TwoDevices : public ::testing::Test {
 protected:
  // The list read at the start is also the one marked pushed. A failed apply is reported but does
  // not stop the remaining ops.
  std::vector<ApplyOutcome> push(Device& from, Device& to) {
    auto ops = dirty_note_ops(from.c());
    EXPECT_TRUE(ops);
    std::vector<ApplyOutcome> outcomes;
    for (const auto& op : *ops) {
      auto outcome = apply_remote_op(to.c(), to.clock, op);
      EXPECT_TRUE(outcome) << outcome.error().text();
      if (outcome) outcomes.push_back(*outcome);
    }
    EXPECT_TRUE(mark_pushed(from.c(), *ops));
    return outcomes;
  }
  // Both push at once: each applies what the other had not pushed yet.
  std::pair<std::vector<ApplyOutcome>, std::vector<ApplyOutcome>> exchange() {
    // Both lists are read before anything is applied. Read later, b's list could already contain
    // the result of merging a's ops, and the edits would no longer be concurrent.
    const auto from_a = *dirty_note_ops(a.c());
    const auto from_b = *dirty_note_ops(b.c());
    std::pair<std::vector<ApplyOutcome>, std::vector<ApplyOutcome>> outcomes;
    for (const auto& op : from_b) outcomes.first.push_back(*apply_remote_op(a.c(), a.clock, op));
    for (const auto& op : from_a) outcomes.second.push_back(*apply_remote_op(b.c(), b.clock, op));
    EXPECT_TRUE(mark_pushed(a.c(), from_a));
    EXPECT_TRUE(mark_pushed(b.c(), from_b));
    return outcomes;
  }
  // Both ways until neither has anything left to push.
  void settle() {
    // A merge can write a version that has to travel back, so one round may not be enough. The
    // bound turns an endless exchange into a test failure.
    for (int round = 0; round < 4; ++round) {
      push(a, b);
      push(b, a);
      if (dirty_note_ops(a.c())->empty() && dirty_note_ops(b.c())->empty()) return;
    }
    ADD_FAILURE() << "the devices did not settle";
  }
  // The same rows on both. Where a version reached a device by two roads,
  // the base it records may differ, which only matters for later merges.
  void expect_converged() {
    auto on_a = all_note_ops(a.c());
    auto on_b = all_note_ops(b.c());
    ASSERT_TRUE(on_a && on_b);
    for (auto* ops : {&*on_a, &*on_b})
      for (auto& op : *ops) op.base_hlc.reset();
    EXPECT_EQ(*on_a, *on_b);
  }
  // A note made on a and known to both, clean on both.
  std::string shared_note(std::string body = "shared") {
    const std::string id = create_note(a.c(), a.clock, "", body)->id;
    EXPECT_EQ(push(a, b), (std::vector<ApplyOutcome>{{Kind::Inserted, {}}}));
    return id;
  }
  std::vector<Note> notes_of(Device& d) { return *list_notes(d.c(), 500); }

  // Both clocks start at the same millisecond, so the advance calls in a test decide whose change
  // is newer.
  Device a{"device-a", 1'700'000'000'000};
  Device b{"device-b", 1'700'000'000'000};
};

TEST_F(TwoDevices, TheSameVersionTwiceIsInsertedThenIgnored) {
  const std::string id = shared_note();
  const auto op = *get_note_op(a.c(), id);
  // Applied directly, because a's row is clean after shared_note and a push would send nothing.
  EXPECT_EQ(*apply_remote_op(b.c(), b.clock, *op), (ApplyOutcome{Kind::Ignored, {}}));
  EXPECT_EQ(*get_note_op(b.c(), id), op);
  EXPECT_EQ(b.column_of(id, "dirty"), "0");
  EXPECT_EQ(a.column_of(id, "dirty"), "0");
}

// b's edit records the shared version as its base, which is the version a still holds. So a can
// take the edit as it is and stays clean, with nothing to send back.
TEST_F(TwoDevices, AnEditMadeOnTopOfThePushedVersionFastForwards) {
  const std::string id = shared_note();
  // Kept from before the edit, to be replayed below as an op that arrives late.
  const NoteOp original = **get_note_op(a.c(), id);
  b.advance(100);
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {std::nullopt, "edited on b", std::nullopt}));
  EXPECT_EQ(push(b, a), (std::vector<ApplyOutcome>{{Kind::FastForwarded, {}}}));
  EXPECT_EQ(get_note(a.c(), id)->body, "edited on b");
  EXPECT_EQ(a.column_of(id, "dirty"), "0");
  // An older version the local row already descends from changes nothing.
  EXPECT_EQ(*apply_remote_op(a.c(), a.clock, original), (ApplyOutcome{Kind::Ignored, {}}));
  EXPECT_EQ(get_note(a.c(), id)->body, "edited on b");
  expect_converged();
}

// Both edits start from the shared version. b's is newer (20 ms against 10) and keeps the note's
// id, while a's text survives in the copy.
TEST_F(TwoDevices, ConcurrentTextEditsLeaveTheSameConflictCopyOnBoth) {
  const std::string id = shared_note();
  a.advance(10);
  ASSERT_TRUE(update_note(a.c(), a.clock, id, {std::nullopt, "older edit on a", std::nullopt}));
  b.advance(20);
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {"B", "newer edit on b", std::nullopt}));
  // Read before the exchange, since afterwards a's row carries b's version. The copy's id derives
  // from the note's id and the losing version, which lets the test compute it in advance.
  const std::string loser_hlc = a.column_of(id, "hlc");
  const std::string copy_id = core::stable_id({id, loser_hlc});

  // Each device settles the pair by itself and names the copy alike; each
  // then receives the other's copy as one it has already.
  const auto [on_a, on_b] = exchange();
  EXPECT_EQ(on_a, (std::vector<ApplyOutcome>{{Kind::Conflict, copy_id}}));
  EXPECT_EQ(on_b, (std::vector<ApplyOutcome>{{Kind::Conflict, copy_id}}));
  settle();
  expect_converged();
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(get_note(d->c(), id)->body, "newer edit on b");
    const auto copy = get_note(d->c(), copy_id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->body, "older edit on a");
    EXPECT_EQ(copy->title, "");
    EXPECT_FALSE(copy->pinned);
    EXPECT_EQ(copy->conflict_of, id);
    EXPECT_EQ(d->column_of(copy_id, "hlc"), loser_hlc);
    // The note and one copy; a copy named differently on each device would show as a third row.
    EXPECT_EQ(d->rows(), 2);
  }
}

// The text is the same on both sides, so no copy is needed to preserve it. b pins and unpins,
// ending at false with a later version than a's true, and false must reach a.
TEST_F(TwoDevices, ConcurrentPinsKeepTheNewerFlagWithoutACopy) {
  const std::string id = shared_note();
  a.advance(10);
  ASSERT_TRUE(update_note(a.c(), a.clock, id, {std::nullopt, std::nullopt, true}));
  b.advance(20);
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {std::nullopt, "shared", std::nullopt}));  // nothing to write
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {std::nullopt, std::nullopt, true}));
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {std::nullopt, std::nullopt, false}));
  EXPECT_EQ(push(a, b), (std::vector<ApplyOutcome>{{Kind::Merged, {}}}));
  EXPECT_EQ(b.column_of(id, "dirty"), "1");  // b's version won and goes out again
  settle();
  expect_converged();
  EXPECT_FALSE(get_note(a.c(), id)->pinned);
  EXPECT_EQ(a.rows(), 1);
}

// The deletion is newer, at 20 ms against 10, yet the edited text must survive on both devices.
TEST_F(TwoDevices, ANewerDeletionNeverDestroysAConcurrentEdit) {
  const std::string id = shared_note();
  a.advance(10);
  ASSERT_TRUE(update_note(a.c(), a.clock, id, {std::nullopt, "kept edit", std::nullopt}));
  b.advance(20);
  ASSERT_TRUE(delete_note(b.c(), b.clock, id));
  const std::string deletion = b.column_of(id, "hlc");

  EXPECT_EQ(push(b, a), (std::vector<ApplyOutcome>{{Kind::Merged, {}}}));
  EXPECT_EQ(get_note(a.c(), id)->body, "kept edit");
  // a's edit now has the deletion as its base and a version above it. When pushed, it therefore
  // reaches b as a successor of the tombstone and brings the note back there.
  EXPECT_EQ(a.column_of(id, "base_hlc"), deletion);
  EXPECT_GT(a.column_of(id, "hlc"), deletion);
  EXPECT_EQ(a.column_of(id, "dirty"), "1");
  settle();
  expect_converged();
  EXPECT_EQ(get_note(b.c(), id)->body, "kept edit");
}

// The reverse of the test above: here the edit is the newer change. a takes b's version unchanged,
// so its row is clean and nothing has to go back.
TEST_F(TwoDevices, ANewerEditSimplyWinsOverADeletion) {
  const std::string id = shared_note();
  a.advance(10);
  ASSERT_TRUE(delete_note(a.c(), a.clock, id));
  b.advance(20);
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {std::nullopt, "newer edit", std::nullopt}));
  EXPECT_EQ(push(b, a), (std::vector<ApplyOutcome>{{Kind::Merged, {}}}));
  EXPECT_EQ(get_note(a.c(), id)->body, "newer edit");
  EXPECT_EQ(a.column_of(id, "dirty"), "0");
  settle();
  expect_converged();
  EXPECT_EQ(a.rows(), 1);
}

// Two tombstones hold no competing text, so the later one wins: deleted_at ends at b's time, 20 ms
// after the start, on a as well.
TEST_F(TwoDevices, BothDeletedKeepTheNewerTombstone) {
  const std::string id = shared_note();
  a.advance(10);
  ASSERT_TRUE(delete_note(a.c(), a.clock, id));
  b.advance(20);
  ASSERT_TRUE(delete_note(b.c(), b.clock, id));
  EXPECT_EQ(push(a, b), (std::vector<ApplyOutcome>{{Kind::Merged, {}}}));
  settle();
  expect_converged();
  EXPECT_EQ(a.column_of(id, "deleted_at"), std::to_string(b.now_ms()));
  EXPECT_EQ(a.rows(), 1);
}

// Equal text written at different times is still two versions, but no conflict: the outcome is
// Merged, and a ends clean.
TEST_F(TwoDevices, ConcurrentEqualContentMerges) {
  const std::string id = shared_note();
  a.advance(10);
  ASSERT_TRUE(update_note(a.c(), a.clock, id, {"same", "same", std::nullopt}));
  b.advance(20);
  ASSERT_TRUE(update_note(b.c(), b.clock, id, {"same", "same", std::nullopt}));
  EXPECT_EQ(push(b, a), (std::vector<ApplyOutcome>{{Kind::Merged, {}}}));
  EXPECT_EQ(a.column_of(id, "dirty"), "0");
  settle();
  expect_converged();
}

// The op is valid apart from its version, and its body differs from the stored one, so a partly
// applied op would show in the row comparison.
TEST_F(TwoDevices, AnUnreadableVersionLeavesTableAndClockAlone) {
  const std::string id = shared_note();
  auto op = **get_note_op(a.c(), id);
  op.hlc = "99999999999999-000000-far";  // a wall time past the text form
  op.body = "poison";
  const auto before = all_note_ops(b.c());
  const auto refused = apply_remote_op(b.c(), b.clock, op);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "invalid HLC: 99999999999999-000000-far");
  op.hlc = "not a version";
  EXPECT_EQ(apply_remote_op(b.c(), b.clock, op).error().text(), "invalid HLC: not a version");
  EXPECT_EQ(*all_note_ops(b.c()), *before);
  // The clock has seen only b's own time and a's version.
  EXPECT_EQ(b.clock.now().wall_ms, 1'700'000'000'000u);
}

// The edit falls between reading the ops and marking them, as it may during a slow push.
// mark_pushed gets the version of "one" while the row holds "two", so the row must stay dirty
// until the newer op is marked.
TEST_F(TwoDevices, AnEditAfterTheReadOfAPushStaysDirty) {
  const std::string id = create_note(a.c(), a.clock, "", "one")->id;
  const auto ops = *dirty_note_ops(a.c());
  ASSERT_TRUE(update_note(a.c(), a.clock, id, {std::nullopt, "two", std::nullopt}));
  ASSERT_TRUE(mark_pushed(a.c(), ops));
  EXPECT_EQ(a.column_of(id, "dirty"), "1");
  ASSERT_TRUE(mark_pushed(a.c(), *dirty_note_ops(a.c())));
  EXPECT_EQ(a.column_of(id, "dirty"), "0");
}

// `first` is created earlier but deleted after `second` was made, so its latest version is the
// higher one and it comes last. Nothing was pushed, hence the dirty list equals the full one.
TEST_F(TwoDevices, VersionsAreReadInVersionOrderWithTombstones) {
  const std::string first = create_note(a.c(), a.clock, "", "1")->id;
  a.advance(5);
  const std::string second = create_note(a.c(), a.clock, "", "2")->id;
  ASSERT_TRUE(delete_note(a.c(), a.clock, first));
  const auto all = *all_note_ops(a.c());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, second);
  EXPECT_EQ(all[1].id, first);
  EXPECT_EQ(all[1].deleted_at, a.now_ms());
  EXPECT_EQ(*dirty_note_ops(a.c()), all);
  // An unknown id gives an empty optional, not an error.
  EXPECT_EQ(*get_note_op(a.c(), "none"), std::nullopt);
}

}  // namespace
}  // namespace cv::notes
