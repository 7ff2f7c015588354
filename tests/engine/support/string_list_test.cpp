/*
 * Covers TStringList first as a plain list in insertion order, then as a sorted one whose Add
 * picks the place and applies the duplicates rule. Attached objects must travel with their strings
 * through inserts and sorting.
 */
#include "engine/support/string_list.h"

#include <gtest/gtest.h>

namespace cairn {
namespace {

std::vector<std::string> Texts(const TStringList& L) {
  std::vector<std::string> R;
  for (int32_t I = 0; I < L.Count(); ++I) R.push_back(L[I]);
  return R;
}

TEST(StringList, UnsortedKeepsOrderAndObjects) {
  TStringList L;
  L.AddObject("b", 2);
  L.Add("a");
  L.Insert(1, "c", 3);
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(L.GetObject(1), 3);
  L.PutObject(2, 9);
  EXPECT_EQ(L.GetObject(2), 9);
  EXPECT_EQ(L.IndexOf("A"), 2);  // the base list ignores ASCII case
  EXPECT_EQ(L.IndexOf("x"), -1);
  L.Delete(0);
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"c", "a"}));
  EXPECT_THROW(L.Get(2), EStringListError);
  EXPECT_THROW(L.Delete(-1), EStringListError);
  EXPECT_THROW(L.Insert(3, "x"), EStringListError);
}

TEST(StringList, SortedListsFollowTheirDuplicatesRule) {
  TStringList L;
  L.SetSorted(true);
  // "Apple" equals "apple" without regard to case, so the default rule drops it silently.
  for (const char* S : {"pear", "apple", "fig", "Apple"}) L.Add(S);
  EXPECT_EQ(Texts(L), (std::vector<std::string>{"apple", "fig", "pear"}));
  int32_t Index = -1;
  EXPECT_TRUE(L.Find("FIG", Index));
  EXPECT_EQ(Index, 1);
  // A failed Find still sets Index to the insertion point: "grape" belongs between "fig" at 1 and
  // "pear" at 2.
  EXPECT_FALSE(L.Find("grape", Index));
  EXPECT_EQ(Index, 2);
  EXPECT_THROW(L.Insert(0, "x"), EStringListError);
  EXPECT_THROW(L.Put(0, "x"), EStringListError);

  L.SetDuplicates(dupAccept);
  L.Add("FIG");
  L.Add("fig");
  EXPECT_EQ(L.Count(), 5);
  EXPECT_TRUE(L.Find("fig", Index));
  EXPECT_EQ(Index, 1);  // the first of the equal items
  L.SetDuplicates(dupError);
  EXPECT_THROW(L.Add("Pear"), EStringListError);
}

TEST(StringList, BecomingSortedSortsAndAssignKeepsOwnOrder) {
  TStringList Unsorted;
  for (const char* S : {"c", "a", "b"}) Unsorted.AddObject(S, S[0]);
  TStringList Sorted;
  // Assign copies the items but leaves the target sorted, so they arrive in order although the
  // source has none.
  Sorted.SetSorted(true);
  Sorted.Assign(Unsorted);
  EXPECT_EQ(Texts(Sorted), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Sorted.GetObject(0), 'a');
  Unsorted.SetSorted(true);
  EXPECT_EQ(Texts(Unsorted), (std::vector<std::string>{"a", "b", "c"}));
  // Starts at 7 so that the 0 below proves Find wrote it.
  int32_t Index = 7;
  TStringList Empty;
  Empty.SetSorted(true);
  EXPECT_FALSE(Empty.Find("a", Index));
  EXPECT_EQ(Index, 0);
}

}  // namespace
}  // namespace cairn
