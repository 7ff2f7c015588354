/*
 * Builds small tables on disk and gives tests the engine, sessions and databases to reach them.
 * CreateClients must run first, because it sets the field layout that Fill, RebuildIndexes and
 * IDOf work with. Fill writes the records, closes the table and hands over to RebuildIndexes,
 * which reads them back, makes and sorts their keys and lets BuildTree write the pages. All
 * sessions share one engine and one directory, so a test can change a table through one session
 * and look at it through another.
 */
#pragma once
// Tables for cursor tests: a fresh directory with its own engine and sessions, tables created
// through the database, records written straight into the data file and index trees built
// bottom-up into the index file, so that the cursor is tested without the record-writing layer.
// Leaves hold few keys, so a small table already has several levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/index_key.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn::testing {

// The engine error code the call raised, 0 when it raised none.
inline uint16_t CodeOf(const std::function<void()>& Call) {
  // Only engine errors are turned into a code. An exception of another type passes through to the
  // test.
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// Owns one directory from construction to destruction, with everything that is put into it.
class TCursorTempDirectory {
 public:
  TCursorTempDirectory() {
    // mkdtemp needs the six X characters at the end and overwrites them in the buffer, so the path
    // is built in a string that can be written to.
    std::string pattern = (std::filesystem::temp_directory_path() / "cairn-cursor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TCursorTempDirectory() {
    // With an error code the removal does not report a failure by throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object is still
  // in use.
  TCursorTempDirectory(const TCursorTempDirectory&) = delete;
  TCursorTempDirectory& operator=(const TCursorTempDirectory&) = delete;
  // The slash at the end lets callers append a file name directly.
  std::string Path() const { return FPath + "/"; }

 private:
  std::string FPath;
};

inline TCairnFieldDefinition MakeField(uint16_t Num, std::string_view Name, uint8_t DataType,
                                       uint16_t Length = 0, uint8_t SubType = subNone) {
  TCairnFieldDefinition field;
  field.FieldNum = Num;
  field.FieldName = std::string(Name);
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  // This comes last because the size is worked out from the type and length set above.
  CalculateFieldDataSize(field);
  return field;
}

// Offsets one after the other behind the record header.
inline void LayOutFields(std::vector<TCairnFieldDefinition>& Fields) {
  uint16_t offset = RecordHeaderSize;
  for (auto& field : Fields) {
    field.Offset = offset;
    // Each field takes one byte in front of its data, which Fill sets to 1 for a value that is
    // present. An INTEGER with 4 data bytes therefore moves the next field on by 5.
    offset = static_cast<uint16_t>(offset + 1 + field.DataSize);
  }
}

inline TCairnIndexDefinition MakeIndex(std::string_view Name,
                                       const std::vector<TCairnFieldDefinition>& Fields,
                                       std::initializer_list<uint16_t> KeyFields, bool Unique) {
  TCairnIndexDefinition index;
  index.IndexName = std::string(Name);
  index.KeyUnique = Unique;
  index.KeyCompressionType = icNone;
  // A non-unique key is longer by NonUniqueKeyExtra. Each key field then adds its own key size and
  // one more byte.
  uint32_t size = Unique ? 0 : NonUniqueKeyExtra;
  size_t at = 0;
  for (uint16_t number : KeyFields) {
    index.KeyFields[at++] = number;
    // Fields is indexed by field number less one, so the definitions must be numbered from 1
    // without gaps and stand in that order.
    size += GetFieldKeySize(Fields[number - 1u]) + 1u;
  }
  index.KeyFieldCount = static_cast<uint8_t>(at);
  index.KeySize = static_cast<uint16_t>(size);
  return index;
}

// One value of a record: an INTEGER or a string, or NULL.
struct TValue {
  bool Null = false;
  int32_t Integer = 0;
  std::string Text;
};

class TCursorDatabase {
 public:
  // Each session opens its own database object on the same directory. The index given to Session
  // and Database must lie between 0 and Sessions - 1, as it is not checked.
  explicit TCursorDatabase(int32_t Sessions = 1) {
    FEngine.Initialize();
    for (int32_t i = 0; i < Sessions; ++i) {
      TCairnSessionManager* session = nullptr;
      FEngine.StartSession(session);
      FSessions.push_back(session);
      FDatabases.push_back(session->OpenDatabase("Data", FDirectory.Path()));
    }
  }

  TCairnEngineManager& Engine() { return FEngine; }
  TCairnSessionManager& Session(int32_t I = 0) { return *FSessions[static_cast<size_t>(I)]; }
  TCairnDatabaseManager& Database(int32_t I = 0) { return *FDatabases[static_cast<size_t>(I)]; }
  std::string Directory() const { return FDirectory.Path(); }

  // ID INTEGER (unique primary index) and Name VARCHAR(20) (non-unique secondary index).
  void CreateClients(std::string_view Name = "Clients", int32_t IndexPageSize = 4096,
                     int32_t BlobBlockSize = 512) {
    FFields = {MakeField(1, "ID", dtInteger), MakeField(2, "Name", dtString, 20)};
    LayOutFields(FFields);
    // The position in the array is the index position: 0 is the primary index, 1 is ByName, and
    // the full-text index has its fixed place. The 1 passed to CreateTable counts only the
    // secondary index.
    std::array<TCairnIndexDefinition, IndexDefinitionCount> indexes{};
    indexes[0] = MakeIndex("", FFields, {1}, true);
    indexes[1] = MakeIndex("ByName", FFields, {2}, false);
    indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
    TCairnTableOptions options;
    options.IndexPageSize = IndexPageSize;
    options.BlobBlockSize = BlobBlockSize;
    TCairnTableManager* table =
        Database().CreateTable(Name, options, FFields, 1, std::span(indexes));
    // The table is written out and closed, so later users find it on disk and no table manager is
    // left behind.
    table->FlushBuffers(true, true, true, true, false);
    Database().CloseTable(table);
  }

  // Appends records (ID, Name) in the order given and rebuilds both index trees with at most
  // PerLeaf keys in a leaf and PerNode entries in a node.
  void Fill(std::string_view Name, const std::vector<std::pair<int32_t, std::string>>& Rows,
            int32_t PerLeaf = 3, int32_t PerNode = 3) {
    TCairnTableManager* table = Database().OpenTable(Name);
    for (const auto& [id, text] : Rows) {
      TCairnRecord* record = nullptr;
      // A failed ASSERT only returns from this method. The test that called it goes on, unless it
      // checks for the failure.
      ASSERT_TRUE(table->CreateRecord(nullptr, record));
      // The zeroed buffer clears whatever the record held, so bytes that are not set below have a
      // known value.
      std::vector<uint8_t> bytes(table->RecordSize(), 0);
      record->CopyBuffer(bytes);
      record->SetStatus(RecordStatusInUse);
      record->SetID(table->GetNextRecordID());
      auto data = record->Data();
      // The byte in front of the data marks ID as present. The four value bytes follow with the
      // lowest first, so an ID of 258 is stored as 2, 1, 0, 0.
      data[FFields[0].Offset] = 1;
      for (int i = 0; i < 4; ++i)
        data[FFields[0].Offset + 1u + i] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i));
      // An empty text is stored as NULL. Other texts must fit into the 20 characters of Name,
      // since the copy below takes their full length.
      data[FFields[1].Offset] = text.empty() ? 0 : 1;
      std::memcpy(&data[FFields[1].Offset + 1u], text.data(), text.size());
      record->SetIsDirty(true);
      table->IncRecordCount();
      table->PutRecord(record);
    }
    // The records must be written and the table closed before RebuildIndexes opens it again and
    // reads them back.
    table->FlushBuffers(true, true, true, true, false);
    Database().CloseTable(table);
    RebuildIndexes(Name, PerLeaf, PerNode, 0);
  }

  // Builds both trees again from the records in fresh pages; the old pages are left as empty
  // pages when EmptyOldPages is set (what another session's deletes and re-inserts leave).
  void RebuildIndexes(std::string_view Name, int32_t PerLeaf, int32_t PerNode, int32_t Session,
                      bool EmptyOldPages = false) {
    TCairnTableManager* table = Database(Session).OpenTable(Name);
    // The number is taken before new pages are added, so that only pages of the old trees are
    // emptied.
    const int32_t oldPages = static_cast<int32_t>(table->PhysicalPagesUsed());
    if (EmptyOldPages) {
      for (int32_t n = 1; n <= oldPages; ++n) {
        TCairnBuffer* buffer = nullptr;
        ASSERT_TRUE(table->GetPage(nullptr, 0, static_cast<uint32_t>(n), buffer));
        auto* page = static_cast<TCairnPage*>(buffer);
        // The page type is read first and set again after the keys are gone, so an emptied leaf
        // stays a leaf and an emptied node stays a node.
        const uint8_t type = page->PageType();
        page->SetNumberOfKeys(0);
        page->SetPageType(type);
        page->SetIsDirty(true);
        table->PutPage(page);
      }
    }
    for (uint8_t position : {uint8_t(0), uint8_t(1)}) {
      TCairnIndexKey key;
      key.SetTableLocale(table->LocaleID(), table->Engine().Locales().GetLocaleCharMap(0));
      key.LoadKeyDefinition(position, table->GetIndexDefinition(position),
                            [table](uint16_t N) { return table->FindFieldDefinition(N); });
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> entries;
      const int32_t used = static_cast<int32_t>(table->PhysicalRecordsUsed());
      // The loop runs over the physical record numbers, which start at 1, not over the record
      // count. Slots that are not in use are skipped but still have to be put back.
      for (int32_t n = 1; n <= used; ++n) {
        TCairnRecord* record = nullptr;
        ASSERT_TRUE(table->GetRecord(nullptr, static_cast<uint32_t>(n), false, 0, record));
        if (record->Status() == RecordStatusInUse) {
          std::vector<uint8_t> bytes(TempKeyBufferSize, 0);
          key.GetKeyValues(record->Data(), bytes);
          // The key is made in a larger work buffer and cut to its real size, which is the length
          // compared and stored afterwards.
          bytes.resize(key.KeySize());
          entries.emplace_back(std::move(bytes), n);
        }
        table->PutRecord(record);
      }
      // BuildTree takes the entries as they come, so they have to be in the index's own key order
      // here.
      std::sort(entries.begin(), entries.end(), [&](const auto& A, const auto& B) {
        return key.CompareKeys(A.first, B.first, key.KeySize()) < 0;
      });
      // The root is set once the whole tree has been written. For a table without records it is 0.
      table->SetRootPageNumber(position, BuildTree(*table, position, entries, PerLeaf, PerNode));
    }
    table->FlushBuffers(true, true, true, true, false);
    Database(Session).CloseTable(table);
  }

  const std::vector<TCairnFieldDefinition>& Fields() const { return FFields; }

  // The INTEGER ID of a record buffer.
  int32_t IDOf(std::span<const uint8_t> Record) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{Record[FFields[0].Offset + 1u + i]} << (8 * i);
    return static_cast<int32_t>(value);
  }

 private:
  // What the next level up needs to know about a finished page: its number, the first key below
  // it, and how many leaf keys its whole subtree holds.
  struct TBuiltPage {
    int32_t Number;
    std::vector<uint8_t> FirstKey;
    int32_t Keys;
  };

  // Takes the page number just behind the last one used, so old pages are not written over. The
  // caller has to hand the page back with PutPage.
  static TCairnPage* NewPage(TCairnTableManager& Table, uint8_t Position) {
    TCairnBuffer* buffer = nullptr;
    const uint32_t number = static_cast<uint32_t>(Table.PhysicalPagesUsed()) + 1;
    if (!Table.GetPage(nullptr, Position, number, buffer)) throw std::runtime_error("no page");
    auto* page = static_cast<TCairnPage*>(buffer);
    page->Initialize(Position);
    return page;
  }

  // Builds the tree level by level and returns the number of its root. With 3 keys to a leaf and 3
  // entries to a node, 10 entries give leaves of 3, 3, 3 and 1 keys, then two nodes covering 9 and
  // 1 keys, then a root over both. PerLeaf must be at least 1 and PerNode at least 2, otherwise
  // the loops do not come to an end.
  static int32_t BuildTree(TCairnTableManager& Table, uint8_t Position,
                           const std::vector<std::pair<std::vector<uint8_t>, int32_t>>& Entries,
                           int32_t PerLeaf, int32_t PerNode) {
    if (Entries.empty()) return 0;
    std::vector<TBuiltPage> level;
    std::vector<TCairnPage*> pages;
    for (size_t at = 0; at < Entries.size(); at += static_cast<size_t>(PerLeaf)) {
      TCairnPage* page = NewPage(Table, Position);
      const size_t end = std::min(Entries.size(), at + static_cast<size_t>(PerLeaf));
      int32_t counter = 0;
      for (size_t i = at; i < end; ++i) {
        page->InsertKey(Entries[i].first, counter);
        page->SetRecordNumber(counter, Entries[i].second);
      }
      level.push_back({static_cast<int32_t>(page->Number()), Entries[at].first,
                       static_cast<int32_t>(end - at)});
      pages.push_back(page);
    }
    const bool single = level.size() == 1;
    // The links need a second pass, because a page's right neighbour has no number until it is
    // created. The pages are held until then and put back one by one, with 0 as the link at either
    // end.
    for (size_t i = 0; i < pages.size(); ++i) {
      pages[i]->SetPageType(single ? PAGE_TYPE_ROOT_LEAF : PAGE_TYPE_LEAF);
      pages[i]->SetLeftNumber(i == 0 ? 0 : level[i - 1].Number);
      pages[i]->SetRightNumber(i + 1 == pages.size() ? 0 : level[i + 1].Number);
      pages[i]->SetIsDirty(true);
      Table.PutPage(pages[i]);
    }
    while (level.size() > 1) {
      std::vector<TBuiltPage> upper;
      std::vector<TCairnPage*> nodes;
      for (size_t at = 0; at < level.size(); at += static_cast<size_t>(PerNode)) {
        TCairnPage* page = NewPage(Table, Position);
        const size_t end = std::min(level.size(), at + static_cast<size_t>(PerNode));
        int32_t counter = 0;
        int32_t keys = 0;
        for (size_t i = at; i < end; ++i) {
          page->InsertKey(level[i].FirstKey, counter);
          // In a node the record number field holds the number of the child page, and the lower
          // key count tells how many leaf keys lie under that child.
          page->SetRecordNumber(counter, level[i].Number);
          page->SetLowerKeyCount(counter, level[i].Keys);
          keys += level[i].Keys;
        }
        upper.push_back({static_cast<int32_t>(page->Number()), level[at].FirstKey, keys});
        nodes.push_back(page);
      }
      // A level of one page is the top. The type must say so, and the outer loop ends after it.
      const bool root = upper.size() == 1;
      for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->SetPageType(root ? PAGE_TYPE_ROOT_NODE : PAGE_TYPE_NODE);
        nodes[i]->SetLeftNumber(i == 0 ? 0 : upper[i - 1].Number);
        nodes[i]->SetRightNumber(i + 1 == nodes.size() ? 0 : upper[i + 1].Number);
        nodes[i]->SetIsDirty(true);
        Table.PutPage(nodes[i]);
      }
      level = std::move(upper);
    }
    return level.front().Number;
  }

  // Members are destroyed in reverse order. The directory is declared first and so goes last,
  // after the engine that works in it.
  TCursorTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  // These are plain pointers to objects handed out by the engine and its sessions. Nothing here
  // deletes them.
  std::vector<TCairnSessionManager*> FSessions;
  std::vector<TCairnDatabaseManager*> FDatabases;
  std::vector<TCairnFieldDefinition> FFields;
};

// NOT TRUE: a unary node over a constant, whose node kinds servers up to 4.05 number otherwise.
// The caller owns the tree.
inline TCairnExprToken* NotTrueTree() {
  auto* constant = new TCairnExprToken;
  constant->SetTokenType(etCONST);
  constant->SetDataType(dtBoolean);
  constant->SetBooleanValue(true);
  auto* root = new TCairnExprToken;
  root->SetTokenType(etUNARY);
  root->SetTokenOperator(eoNOT);
  root->SetDataType(dtBoolean);
  root->SetLeftExpToken(constant);
  // The tree is linked both ways: the node points down to its operand and the constant points up
  // to the node.
  constant->SetUpperExpToken(root);
  return root;
}

}  // namespace cairn::testing
