/*
 * Checks which container frees an object, and when, for object lists, object stacks and thread
 * stacks. Test objects write their name to a shared log as they are destroyed, so the log shows
 * both the fact and the order of each release. The fixture holds a list that owns its objects;
 * other tests use lists that merely refer to objects living elsewhere. The thread tests count
 * destructions with an atomic counter instead, and the sort tests look at order and at compare
 * functions that give odd answers.
 */
#include "engine/support/object_lists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cairn {
namespace {

// An object that records its name in a shared log when it is freed.
class ListTracked : public TCairnBaseObject {
 public:
  // Log may be null for objects whose end need not be recorded. Otherwise it must outlive the
  // object, because the destructor writes to it.
  ListTracked(std::string Name, std::vector<std::string>* Log, int32_t Key = 0)
      : FName(std::move(Name)), FLog(Log), FKey(Key) {}
  ~ListTracked() override {
    if (FLog) FLog->push_back(FName);
  }
  const std::string& Name() const { return FName; }
  int32_t Key() const { return FKey; }

 private:
  std::string FName;
  std::vector<std::string>* FLog;
  int32_t FKey;
};

// Joins the names in list order and writes "-" for a null slot, so "AB---" means two objects
// followed by three empty slots.
std::string Names(const TCairnObjectList& List) {
  std::string names;
  for (int32_t i = 0; i < List.Count(); ++i) {
    auto* object = List.Get<ListTracked>(i);
    names += object ? object->Name() : std::string("-");
  }
  return names;
}

class OwningList : public ::testing::Test {
 protected:
  // Adds one object per character behind whatever the list already holds; it does not clear first.
  void Fill(const std::string& NamesToAdd) {
    for (char c : NamesToAdd) List.Add(std::make_unique<ListTracked>(std::string(1, c), &Freed));
  }
  std::vector<std::string> Freed;  // declared first, so it outlives the list
  TCairnObjectList List{true};
};

TEST_F(OwningList, ExchangeMovesRatherThanSwaps) {
  struct Case {
    // Moving 0 to 2 in ABCD takes A out, lets B and C close up and puts A at index 2: BCAD. A swap
    // would give CBAD.
    int32_t Index, NewIndex;
    const char* Expected;
  };
  for (const Case& c :
       {Case{0, 2, "BCAD"}, Case{3, 0, "DABC"}, Case{1, 1, "ABCD"}, Case{0, 3, "BCDA"}}) {
    List.Clear();
    Fill("ABCD");
    List.Exchange(c.Index, c.NewIndex);
    EXPECT_EQ(Names(List), c.Expected) << c.Index << "->" << c.NewIndex;
    EXPECT_EQ(List.Count(), 4);
  }
  // With four objects the last valid target is 3.
  EXPECT_THROW(List.Exchange(0, 4), std::out_of_range);
}

TEST_F(OwningList, DeleteFreesExtractHandsOver) {
  Fill("ABC");
  List.Delete(2);
  EXPECT_EQ(Freed, std::vector<std::string>{"C"});
  EXPECT_EQ(Names(List), "AB");

  // Extract passes ownership to b, so the list gets shorter while the log stays at one entry.
  std::unique_ptr<TCairnBaseObject> b = List.Extract(1);
  EXPECT_EQ(Freed.size(), 1u);
  EXPECT_EQ(static_cast<ListTracked*>(b.get())->Name(), "B");
  EXPECT_EQ(Names(List), "A");

  // This object lives on the stack, so Remove must not free what it does not find in the list;
  // deleting it would be undefined behaviour.
  ListTracked stranger("X", nullptr);
  EXPECT_FALSE(List.Remove(&stranger));
  EXPECT_EQ(Freed.size(), 1u);
  EXPECT_TRUE(List.Remove(List.First()));
  // B is missing from the log because b still owns it.
  EXPECT_EQ(Freed, (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(List.First(), nullptr);
  EXPECT_EQ(List.Last(), nullptr);
}

TEST_F(OwningList, CountChangesAddNullsAndFreeFromTheEnd) {
  Fill("AB");
  List.SetCount(5);
  EXPECT_EQ(Names(List), "AB---");
  // Only the three null slots go here, so nothing is freed.
  List.SetCount(2);
  EXPECT_TRUE(Freed.empty());
  Fill("CD");
  // The list is ABCD at this point, and cutting it to one object frees D, C and B in that order.
  List.SetCount(1);
  EXPECT_EQ(Freed, (std::vector<std::string>{"D", "C", "B"}));
  EXPECT_EQ(List.Capacity(), 256);  // capacity never shrinks
  EXPECT_THROW(List.SetCount(-1), std::out_of_range);
}

TEST_F(OwningList, ClearAndDestroyFreeLastFirst) {
  {
    // The inner scope ends the list's life, so the first check sees the destructor's order and the
    // second, after the log is emptied, that of Clear.
    TCairnObjectList list(true);
    for (const char* n : {"A", "B", "C"}) list.Add(std::make_unique<ListTracked>(n, &Freed));
  }
  EXPECT_EQ(Freed, (std::vector<std::string>{"C", "B", "A"}));
  Freed.clear();
  Fill("XY");
  List.Clear();
  EXPECT_EQ(Freed, (std::vector<std::string>{"Y", "X"}));
  EXPECT_EQ(List.Count(), 0);
  EXPECT_EQ(List.Capacity(), 256);
}

TEST_F(OwningList, SetObjectHandsTheOldObjectBack) {
  Fill("AB");
  // The returned pointer has to be kept: dropped, it would free A at the end of the statement and
  // the log would not be empty.
  std::unique_ptr<TCairnBaseObject> old =
      List.SetObject(0, std::make_unique<ListTracked>("Z", &Freed));
  EXPECT_TRUE(Freed.empty());
  EXPECT_EQ(static_cast<ListTracked*>(old.get())->Name(), "A");
  EXPECT_EQ(Names(List), "ZB");
}

TEST_F(OwningList, GrowsInSteps) {
  // A new list reserves nothing; the first Add brings the capacity to 256, and the 257th object
  // brings it to 512.
  EXPECT_EQ(List.Capacity(), 0);
  for (int i = 0; i < 256; ++i) List.Add(std::make_unique<ListTracked>("o", nullptr));
  EXPECT_EQ(List.Capacity(), 256);
  List.Add(std::make_unique<ListTracked>("o", nullptr));
  EXPECT_EQ(List.Capacity(), 512);
  EXPECT_EQ(List.Count(), 257);
}

TEST_F(OwningList, InsertShiftsUpAndChecksTheIndex) {
  Fill("AC");
  List.Insert(1, std::make_unique<ListTracked>("B", &Freed));
  // Index 3 equals the count here, which is allowed and appends. Later, with five objects, 5 would
  // still be accepted by Insert but 6 is not, while GetObject already refuses 5.
  List.Insert(3, std::make_unique<ListTracked>("D", &Freed));
  List.Insert(0, std::make_unique<ListTracked>("0", &Freed));
  EXPECT_EQ(Names(List), "0ABCD");
  EXPECT_EQ(List.Find(List.GetObject(3)), 3);
  EXPECT_THROW(List.Insert(6, std::make_unique<ListTracked>("E", nullptr)), std::out_of_range);
  EXPECT_THROW(List.GetObject(5), std::out_of_range);
  EXPECT_THROW(List.GetObject(-1), std::out_of_range);
}

TEST_F(OwningList, RefusesReferencesSoNoObjectHasTwoOwners) {
  Fill("AB");
  // A list that took ownership of this local would later delete an object on the stack.
  ListTracked outside("X", nullptr);
  EXPECT_THROW(List.Add(&outside), std::logic_error);
  EXPECT_THROW(List.ExtractReference(0), std::logic_error);

  TCairnObjectList other(true);
  other.Add(std::make_unique<ListTracked>("Q", &Freed));
  // Both lists own their objects, so copying the pointers would leave Q to be freed twice. The
  // refusal comes before any change, and AB stays in place.
  EXPECT_THROW(List.Assign(other), std::logic_error);
  EXPECT_EQ(Names(List), "AB");
  EXPECT_TRUE(Freed.empty());
}

TEST(ObjectList, NonOwningAssignSharesReferencesAndFreesNothing) {
  std::vector<std::string> freed;
  TCairnObjectList owner(true);
  for (const char* n : {"A", "B", "C"}) owner.Add(std::make_unique<ListTracked>(n, &freed));
  {
    TCairnObjectList view(false);
    ListTracked old("old", &freed);
    view.Add(&old);
    // Assign replaces the contents, so the reference to "old" is gone from the view before that
    // object dies at the end of the scope.
    view.Assign(owner);
    EXPECT_EQ(Names(view), "ABC");
    EXPECT_EQ(view.GetObject(1), owner.GetObject(1));
    view.Delete(0);
    view.Clear();
    // A list that never frees cannot accept ownership, or the object would leak.
    EXPECT_THROW(view.Add(std::make_unique<ListTracked>("Y", nullptr)), std::logic_error);
    EXPECT_THROW(view.Extract(0), std::logic_error);
  }
  // Only the local "old" died; the list of references freed nothing.
  EXPECT_EQ(freed, std::vector<std::string>{"old"});
  EXPECT_EQ(Names(owner), "ABC");
}

TEST(ObjectList, SortOrdersByTheCompareFunctionAndTreatsOtherAnswersAsEqual) {
  TCairnObjectList list(true);
  // Key 3 appears three times, so the sort also meets equal keys. Their order among themselves is
  // not checked.
  const std::vector<int32_t> keys = {5, 3, 9, 1, 3, 7, 2, 8, 0, 6, 4, 3};
  for (int32_t k : keys) list.Add(std::make_unique<ListTracked>(std::to_string(k), nullptr, k));
  auto key = [](TCairnBaseObject* o) { return static_cast<ListTracked*>(o)->Key(); };
  list.Sort([&](TCairnBaseObject* a, TCairnBaseObject* b) -> int32_t {
    return key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0;
  });
  ASSERT_EQ(list.Count(), static_cast<int32_t>(keys.size()));
  for (int32_t i = 1; i < list.Count(); ++i)
    EXPECT_LE(key(list.GetObject(i - 1)), key(list.GetObject(i)));

  // Answers of -2 and 2 count as equal: the sort does exactly what an all-equal compare does.
  TCairnObjectList equal(false), other(false);
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Both lists start in descending order, so a real ascending sort would visibly bring key 0 to
    // the front.
    equal.Add(list.GetObject(keys.size() - 1 - i));
    other.Add(list.GetObject(keys.size() - 1 - i));
  }
  equal.Sort([](TCairnBaseObject*, TCairnBaseObject*) -> int32_t { return 0; });
  other.Sort([&](TCairnBaseObject* a, TCairnBaseObject* b) -> int32_t {
    return key(a) < key(b) ? -2 : 2;
  });
  // Comparing with the all-equal result rather than the starting order allows for a sort that
  // moves equal objects around.
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(other.GetObject(i), equal.GetObject(i));
  EXPECT_NE(key(other.First()), 0);  // it did not sort

  // A compare that is no order at all must not run the scans off the list.
  list.Sort([](TCairnBaseObject*, TCairnBaseObject*) -> int32_t { return -1; });
  list.Sort([](TCairnBaseObject*, TCairnBaseObject*) -> int32_t { return 1; });
  EXPECT_EQ(list.Count(), static_cast<int32_t>(keys.size()));
}

TEST(ObjectList, SortOfManyEqualAndSortedObjectsStaysShallow) {
  // The objects belong to the vector, so the list must not own them. It stores their addresses,
  // which is why it is filled only after the vector has stopped growing.
  TCairnObjectList list(false);
  std::vector<ListTracked> objects;
  objects.reserve(20000);
  // Every third object gets key 1 and the others their own index, so 6,668 objects share key 1
  // (6,667 multiples of three, and i = 1) among steadily rising keys. A sort that went one level
  // deeper per object would nest thousands of calls.
  for (int i = 0; i < 20000; ++i) objects.emplace_back("o", nullptr, i % 3 == 0 ? 1 : i);
  for (auto& o : objects) list.Add(&o);
  auto key = [](TCairnBaseObject* o) { return static_cast<ListTracked*>(o)->Key(); };
  list.Sort([&](TCairnBaseObject* a, TCairnBaseObject* b) -> int32_t {
    return key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0;
  });
  for (int32_t i = 1; i < list.Count(); ++i)
    ASSERT_LE(key(list.GetObject(i - 1)), key(list.GetObject(i)));
}

// ---------------------------------------------------------------------------------------------

TEST(ObjectStack, LastInFirstOutAndFreesTopFirst) {
  std::vector<std::string> freed;
  {
    TCairnObjectStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    std::vector<std::unique_ptr<TCairnBaseObject>> abc;
    for (const char* n : {"A", "B", "C"}) abc.push_back(std::make_unique<ListTracked>(n, &freed));
    // The vector is pushed front to back, which leaves its last element, C, on top.
    stack.Push(std::move(abc));
    EXPECT_EQ(static_cast<ListTracked*>(stack.Peek())->Name(), "C");
    std::unique_ptr<TCairnBaseObject> top = stack.Pop();
    EXPECT_EQ(static_cast<ListTracked*>(top.get())->Name(), "C");
    EXPECT_EQ(stack.Count(), 2);
    stack.Push(std::make_unique<ListTracked>("D", &freed));
    EXPECT_EQ(stack.Capacity(), 256);
    // C is released while the stack still holds A, B and D; the stack's own end then frees D, B
    // and A.
    top.reset();
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "D", "B", "A"}));
}

// A thread that waits until it is told to end; it may push itself back onto a stack on its way
// out, as an idle connection thread does.
class IdleThread : public TCairnThread {
 public:
  explicit IdleThread(std::atomic<int>* Freed) : FFreed(Freed) {}
  // The wait has to happen here, in the most derived destructor: Execute uses FWake, which would
  // already be destroyed by the time a base destructor ran. A thread that was never started passes
  // through as well.
  ~IdleThread() override {
    TerminateAndWait();
    ++*FFreed;
  }
  // The flag is set before the signal. The other way round, the thread could wake, find itself not
  // terminated and go back to waiting for up to a second.
  void Terminate() override {
    TCairnThread::Terminate();
    FWake.Signal();
  }

 protected:
  void Execute() override {
    while (!Terminated()) FWake.WaitFor(1000);
    SetReturnValue(7);
  }

 private:
  std::atomic<int>* FFreed;
  TCairnEvent FWake;
};

TEST(ThreadStack, ClearTerminatesWaitsForAndFreesEveryThread) {
  std::atomic<int> freed{0};
  TCairnThreadStack stack;
  for (int i = 0; i < 3; ++i) {
    auto thread = std::make_unique<IdleThread>(&freed);
    // The stack frees these threads too, so the exact totals below show that each one is destroyed
    // just once.
    thread->SetFreeOnTerminate(true);
    thread->Start();
    stack.Push(std::move(thread));
  }
  stack.Push(std::make_unique<IdleThread>(&freed));  // never started
  EXPECT_EQ(stack.Count(), 4);

  std::unique_ptr<TCairnThread> popped = stack.Pop();
  ASSERT_NE(popped, nullptr);
  EXPECT_FALSE(popped->Started());
  EXPECT_EQ(stack.Count(), 3);

  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  // Clear returns only after the three destructors have run, so the counter can be read at once.
  // The fourth thread is still held by popped.
  EXPECT_EQ(freed.load(), 3);
  EXPECT_EQ(stack.Pop(), nullptr);
  popped.reset();
  EXPECT_EQ(freed.load(), 4);
}

TEST(ThreadStack, PushesFromManyThreadsAreAllKept) {
  std::atomic<int> freed{0};
  {
    TCairnThreadStack stack;
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
      pushers.emplace_back([&] {
        // These threads are never started; it is the pushes themselves, 4 times 50, that compete
        // for the stack.
        for (int i = 0; i < 50; ++i) stack.Push(std::make_unique<IdleThread>(&freed));
      });
    // All pushers must be joined before the count is read and before the stack goes out of scope.
    for (auto& p : pushers) p.join();
    EXPECT_EQ(stack.Count(), 200);
  }
  EXPECT_EQ(freed.load(), 200);
}

}  // namespace
}  // namespace cairn
