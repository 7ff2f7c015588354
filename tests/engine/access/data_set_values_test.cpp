// The values the engine datasets' fields read where they lie in the record buffers, against the
// same reads of datasets whose data fields copy each value through the cursor: every field type,
// with and without a value, in every state that reads a buffer (browse, edit, insert, the old
// value, the filter and calculation buffers, a table's key buffer), over live and canned
// results, with cached updates, on local and remote sessions.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn::testing {
namespace {

// A dataset whose data fields read only through the cursor, which copies each value out of the
// buffer of the state. Calculated fields read as before.
template <class TBase>
class TCopying : public TBase {
 public:
  using TBase::GetFieldData;
  bool GetFieldData(TField* Field, void* Buffer) override {
    if (Field->FieldNo() <= 0) return TBase::GetFieldData(Field, Buffer);
    uint8_t* Record = nullptr;
    if (!this->GetActiveRecBuf(Record) || !this->Handle()) return false;
    bool IsBlank = true;
    std::span<uint8_t> Dest;
    if (Buffer) Dest = {static_cast<uint8_t*>(Buffer), static_cast<size_t>(Field->DataSize())};
    this->Handle()->GetField(Field->FieldNo(), {Record, static_cast<size_t>(this->RecordSize())},
                             Dest, IsBlank);
    return !IsBlank;
  }

 protected:
  bool GetFieldView(const TField* Field, std::span<const uint8_t>& Value) override {
    if (Field->FieldNo() > 0) return false;
    return TBase::GetFieldView(Field, Value);
  }
};

std::string Hex(std::span<const uint8_t> Bytes) {
  std::string Out;
  char Digits[4];
  for (const uint8_t B : Bytes) {
    std::snprintf(Digits, sizeof Digits, "%02X", B);
    Out += Digits;
  }
  return Out;
}

std::string Exact(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}

// Every read of the field, each as text: the value, or the error it raises.
std::string Reads(TField& F) {
  std::string Out = F.FieldName() + ": ";
  auto Try = [&](const char* Name, const std::function<std::string()>& Read) {
    Out += Name;
    Out += '=';
    try {
      Out += Read();
    } catch (const std::exception& E) {
      Out += std::string("!") + E.what();
    }
    Out += "; ";
  };
  Try("null", [&] { return std::string(F.IsNull() ? "yes" : "no"); });
  Try("native", [&] {
    std::vector<uint8_t> Buffer(static_cast<size_t>(F.DataSize()) + 1, 0xEE);
    const bool Has = F.GetData(Buffer.data());
    return std::string(Has ? "has " : "none ") + Hex(Buffer);
  });
  Try("string", [&] { return F.AsString(); });
  Try("integer", [&] { return std::to_string(F.AsInteger()); });
  Try("largeint", [&] { return std::to_string(F.AsLargeInt()); });
  Try("float", [&] { return Exact(F.AsFloat()); });
  Try("currency", [&] { return std::to_string(F.AsCurrency().Value); });
  Try("bcd", [&] { return std::to_string(BcdValueToCurrency(F.AsBCD()).Value); });
  Try("boolean", [&] { return std::string(F.AsBoolean() ? "true" : "false"); });
  Try("datetime", [&] { return Exact(F.AsDateTime()); });
  Try("bytes", [&] { return Hex(F.AsBytes()); });
  Try("value", [&] {
    const Variant V = F.Value();
    return std::to_string(V.VarType()) + " " + VarToStr(V);
  });
  Try("text", [&] { return F.Text(); });
  Try("display", [&] { return F.DisplayText(); });
  return Out;
}

// Every field's reads in the dataset's current record, one line a field.
std::string RecordReads(TDataSet& DataSet) {
  std::string Out;
  for (int32_t I = 0; I < DataSet.FieldCount(); ++I) Out += Reads(*DataSet.Fields()[I]) + "\n";
  return Out;
}

// Every record's reads, first to last.
std::string AllReads(TDataSet& DataSet) {
  std::string Out;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) Out += RecordReads(DataSet) + "--\n";
  return Out;
}

class DataSetValues : public TSessionKindTest {
 protected:
  DataSetValues() {
    Place(Database, "Data");
    if (!Remote()) Session.SetPrivateDir(FPrivate.Path());
  }

  void SetUp() override {
    TSessionKindTest::SetUp();
    Run("CREATE TABLE Kinds (I INTEGER NOT NULL, S SMALLINT, W WORD, L LARGEINT, F FLOAT, "
        "M MONEY, D DECIMAL(12,4), B BOOLEAN, Dt DATE, Tm TIME, Ts TIMESTAMP, V VARCHAR(12), "
        "C CHAR(6), WS WIDECHAR(8), By BYTES(4), Vb VARBYTES(6), Memo MEMO, Bl BLOB, A AUTOINC, "
        "PRIMARY KEY (I))");
    TCairnTable Table;
    Bind(Table);
    Table.SetTableName("Kinds");
    Table.Open();
    auto Row = [&](int32_t Key, const std::function<void()>& Fill) {
      Table.Append();
      Table.FieldByName("I")->SetAsInteger(Key);
      Fill();
      Table.Post();
    };
    auto Set = [&](const char* Name) { return Table.FieldByName(Name); };
    // Every column with a value: text with a trailing blank and Windows-1252 letters, bytes
    // with zeros, a large integer no double holds.
    Row(1, [&] {
      Set("S")->SetAsInteger(-3);
      Set("W")->SetAsInteger(65535);
      Set("L")->SetAsLargeInt(-9007199254740993);
      Set("F")->SetAsFloat(0.1);
      Set("M")->SetAsFloat(12.34);
      Set("D")->SetAsCurrency(TCurrency::FromScaled(-12345678));
      Set("B")->SetAsBoolean(true);
      Set("Dt")->SetAsDateTime(36925);            // 2001-02-03
      Set("Tm")->SetAsDateTime(37230.5 / 86400);  // 10:20:30.500
      Set("Ts")->SetAsDateTime(45351.5);          // 2024-02-29 12:00
      Set("V")->SetAsString("Caf\xE9 \x80\x9F ");
      Set("C")->SetAsString("ab ");
      Set("WS")->SetAsString("wide");
      Set("By")->SetAsBytes(std::vector<uint8_t>{1, 0, 2, 0});
      Set("Vb")->SetAsBytes(std::vector<uint8_t>{9, 0, 8});
      Set("Memo")->SetAsString("memo\r\ntext \x85");
      Set("Bl")->SetAsBytes(std::vector<uint8_t>{0, 1, 2, 255});
    });
    // No value but the key.
    Row(2, [] {});
    // Zeros, empty texts, and dates before the day count's start (negative date-times).
    Row(3, [&] {
      Set("S")->SetAsInteger(0);
      Set("W")->SetAsInteger(0);
      Set("L")->SetAsLargeInt(0);
      Set("F")->SetAsFloat(-0.0);
      Set("M")->SetAsFloat(0);
      Set("D")->SetAsCurrency({});
      Set("B")->SetAsBoolean(false);
      Set("Dt")->SetAsDateTime(-700);
      Set("Tm")->SetAsDateTime(0);
      Set("Ts")->SetAsDateTime(-1.25);
      Set("V")->SetAsString("");
      Set("C")->SetAsString("");
      Set("By")->SetAsBytes(std::vector<uint8_t>{0, 0, 0, 0});
      Set("Memo")->SetAsString("");
    });
    Table.Close();
  }

  static void Bind(TCairnDBDataSet& Target) {
    Target.SetSessionName("Work");
    Target.SetDatabaseName("Data");
  }
  void Run(const std::string& SQL) {
    TCairnQuery Other;
    Bind(Other);
    Other.SetSQLText(SQL);
    Other.ExecSQL();
  }
  // Both queries on the text, live or canned, opened.
  void OpenBoth(const std::string& SQL, bool Live) {
    for (TCairnQuery* Q :
         {static_cast<TCairnQuery*>(&InPlace), static_cast<TCairnQuery*>(&Copied)}) {
      Q->Close();
      Bind(*Q);
      Q->SetRequestLive(Live);
      Q->SetSQLText(SQL);
      Q->Open();
    }
  }

  TTempDirectory FPrivate;
  TCairnDatabase Database;
  TCairnQuery InPlace;
  TCopying<TCairnQuery> Copied;
};

constexpr const char* Statements[] = {
    "SELECT * FROM Kinds ORDER BY I",
    // Some columns, in another order, and a range.
    "SELECT Ts, V, I, D, Memo, C FROM Kinds WHERE I >= 1 ORDER BY I",
    // Computed columns (a canned result either way).
    "SELECT I, UPPER(V) AS Big, I + 1 AS Next, Dt FROM Kinds ORDER BY I",
};

TEST_P(DataSetValues, EveryReadOfEveryFieldIsTheCursorsCopy) {
  for (const char* SQL : Statements)
    for (const bool Live : {true, false}) {
      SCOPED_TRACE(std::string(SQL) + (Live ? " live" : " canned"));
      OpenBoth(SQL, Live);
      const std::string Reads = AllReads(InPlace);
      EXPECT_EQ(Reads, AllReads(Copied));
      EXPECT_NE(Reads.find("--\n"), std::string::npos) << "no rows read";
    }
}

TEST_P(DataSetValues, TheValuesAreThoseWritten) {
  // A model of the first and third rows, beside the comparison with the cursor's copies.
  OpenBoth(Statements[0], true);
  ASSERT_TRUE(InPlace.Locate("I", Variant(int32_t(1)), {}));
  auto F = [&](const char* Name) { return InPlace.FieldByName(Name); };
  EXPECT_EQ(F("S")->AsInteger(), -3);
  EXPECT_EQ(F("W")->AsInteger(), 65535);
  EXPECT_EQ(F("L")->AsLargeInt(), -9007199254740993);
  EXPECT_EQ(F("F")->AsFloat(), 0.1);
  EXPECT_EQ(F("M")->AsFloat(), 12.34);
  EXPECT_EQ(F("D")->AsCurrency().Value, -12345678);
  EXPECT_TRUE(F("B")->AsBoolean());
  EXPECT_EQ(F("Dt")->AsDateTime(), 36925);
  EXPECT_EQ(F("Tm")->AsDateTime(), 37230.5 / 86400);
  EXPECT_EQ(F("Ts")->AsDateTime(), 45351.5);
  EXPECT_EQ(F("C")->AsString(), "ab ") << "a fixed-length text keeps its blanks";
  EXPECT_EQ(F("V")->AsString(), "Caf\xE9 \x80\x9F") << "a varying text does not";
  EXPECT_EQ(F("By")->AsBytes(), (std::vector<uint8_t>{1, 0, 2, 0}));
  EXPECT_EQ(F("Vb")->AsBytes().size(), 6u);
  EXPECT_EQ(F("Memo")->AsString(), "memo\r\ntext \x85");
  EXPECT_EQ(F("Bl")->AsBytes(), (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_FALSE(F("A")->IsNull());
  ASSERT_TRUE(InPlace.Locate("I", Variant(int32_t(2)), {}));
  for (const char* Name : {"S", "W", "L", "F", "M", "D", "B", "Dt", "Tm", "Ts", "V", "C", "By"}) {
    SCOPED_TRACE(Name);
    EXPECT_TRUE(F(Name)->IsNull());
    EXPECT_EQ(F(Name)->AsString(), "");
    EXPECT_FALSE(F(Name)->GetData(nullptr));
  }
  ASSERT_TRUE(InPlace.Locate("I", Variant(int32_t(3)), {}));
  EXPECT_EQ(F("Dt")->AsDateTime(), -700);
  EXPECT_EQ(F("Ts")->AsDateTime(), -1.25);
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_FALSE(F("B")->IsNull());
  EXPECT_EQ(F("S")->AsInteger(), 0);
  EXPECT_FALSE(F("S")->IsNull());
}

TEST_P(DataSetValues, AnEditedOrNewRecordReadsBackItsValuesBeforeAndAfterThePost) {
  OpenBoth(Statements[0], true);
  // The same edit in both, read in the edit state, with the old values; then cancelled.
  auto Edit = [](TCairnQuery& Q) {
    EXPECT_TRUE(Q.Locate("I", Variant(int32_t(1)), {}));
    Q.Edit();
    Q.FieldByName("V")->SetAsString("Na\xEFve  ");
    Q.FieldByName("S")->Clear();
    Q.FieldByName("Dt")->SetAsDateTime(40000);
    Q.FieldByName("D")->SetAsCurrency(TCurrency::FromScaled(5));
    std::string Out = RecordReads(Q);
    for (const char* Name : {"V", "S", "Dt", "D"})
      Out += VarToStr(Q.FieldByName(Name)->OldValue()) + "|";
    return Out;
  };
  // One at a time: the edit locks the record.
  const std::string Edited = Edit(InPlace);
  InPlace.Cancel();
  EXPECT_EQ(Edited, Edit(Copied));
  Copied.Cancel();
  EXPECT_NE(Edited.find("Na\xEFve"), std::string::npos);
  EXPECT_EQ(AllReads(InPlace), AllReads(Copied));

  // A new record before its post.
  auto Insert = [](TCairnQuery& Q) {
    Q.Append();
    Q.FieldByName("I")->SetAsInteger(9);
    Q.FieldByName("Ts")->SetAsDateTime(-2.5);
    Q.FieldByName("By")->SetAsBytes(std::vector<uint8_t>{7});
    return RecordReads(Q);
  };
  const std::string Inserted = Insert(Copied);
  Copied.Cancel();
  EXPECT_EQ(Insert(InPlace), Inserted);

  // Posted, then read by both after the post and on a fresh open.
  InPlace.Post();
  const std::string AfterPost = RecordReads(InPlace);
  EXPECT_EQ(InPlace.FieldByName("Ts")->AsDateTime(), -2.5);
  OpenBoth(Statements[0], true);
  ASSERT_TRUE(InPlace.Locate("I", Variant(int32_t(9)), {}));
  ASSERT_TRUE(Copied.Locate("I", Variant(int32_t(9)), {}));
  EXPECT_EQ(RecordReads(InPlace), RecordReads(Copied));
  EXPECT_EQ(RecordReads(InPlace), AfterPost);
}

TEST_P(DataSetValues, FilterAndCalculationBuffersReadAsTheRecord) {
  // Fields read inside OnFilterRecord (the candidate record) and OnCalcFields (the calculation
  // buffer), and calculated fields read afterwards.
  struct TLog {
    std::string Filter;
  };
  auto Prepare = [](TCairnQuery& Q, TLog& Log) {
    Q.Close();
    Q.FieldDefs().Update();
    for (int32_t I = 0; I < Q.FieldDefs().Count(); ++I) Q.FieldDefs()[I]->CreateField(&Q);
    Q.Fields().Add<TIntegerField>("Twice", fkCalculated);
    Q.Fields().Add<TStringField>("Label", fkCalculated)->SetSize(40);
    Q.Fields().Add<TDateTimeField>("Later", fkCalculated);
    Q.SetOnCalcFields([](TDataSet& D) {
      TField& I = *D.FieldByName("I");
      D.FieldByName("Twice")->SetAsInteger(I.AsInteger() * 2);
      if (!D.FieldByName("V")->IsNull())
        D.FieldByName("Label")->SetAsString(D.FieldByName("V")->AsString() + "/" +
                                            D.FieldByName("C")->AsString());
      if (!D.FieldByName("Ts")->IsNull())
        D.FieldByName("Later")->SetAsDateTime(D.FieldByName("Ts")->AsDateTime() + 1);
    });
    Q.SetOnFilterRecord([&Log](TDataSet& D, bool& Accept) {
      Log.Filter += RecordReads(D) + "~\n";
      Accept = D.FieldByName("I")->AsInteger() != 2;
    });
    Q.SetFiltered(true);
    Q.Open();
  };
  for (const bool Live : {true, false}) {
    SCOPED_TRACE(Live ? "live" : "canned");
    OpenBoth(Statements[0], Live);
    TLog InPlaceLog, CopiedLog;
    Prepare(InPlace, InPlaceLog);
    Prepare(Copied, CopiedLog);
    const std::string Reads = AllReads(InPlace);
    EXPECT_EQ(Reads, AllReads(Copied));
    EXPECT_EQ(InPlaceLog.Filter, CopiedLog.Filter);
    EXPECT_NE(InPlaceLog.Filter.find("~\n"), std::string::npos) << "the filter read no record";
    // A model of the calculated values: the key's double, and none for the filtered-out key.
    std::string Twice;
    for (InPlace.First(); !InPlace.Eof(); InPlace.Next())
      Twice += InPlace.FieldByName("Twice")->AsString() + " ";
    EXPECT_EQ(Twice, "2 6 ");
    ASSERT_TRUE(InPlace.Locate("I", Variant(int32_t(1)), {}));
    EXPECT_EQ(InPlace.FieldByName("Later")->AsDateTime(), 45352.5);
    EXPECT_EQ(InPlace.FieldByName("Label")->AsString(), "Caf\xE9 \x80\x9F/ab ");
    for (TCairnQuery* Q :
         {static_cast<TCairnQuery*>(&InPlace), static_cast<TCairnQuery*>(&Copied)}) {
      Q->Close();
      Q->SetFiltered(false);
      Q->SetOnFilterRecord({});
      Q->SetOnCalcFields({});
      Q->Fields().Clear();
    }
  }
}

TEST_P(DataSetValues, CachedUpdatesReadTheCopysRecords) {
  OpenBoth(Statements[0], true);
  auto Cache = [](TCairnQuery& Q) {
    Q.BeginCachedUpdates();
    EXPECT_TRUE(Q.CachingUpdates());
    EXPECT_TRUE(Q.Locate("I", Variant(int32_t(3)), {}));
    Q.Edit();
    Q.FieldByName("V")->SetAsString("cached");
    Q.FieldByName("Ts")->Clear();
    Q.Post();
    return AllReads(Q);
  };
  const std::string Cached = Cache(InPlace);
  EXPECT_EQ(Cached, Cache(Copied));
  EXPECT_NE(Cached.find("cached"), std::string::npos);
  // A refresh while caching makes the copy anew from the table: the change goes.
  InPlace.Refresh();
  Copied.Refresh();
  const std::string Refreshed = AllReads(InPlace);
  EXPECT_EQ(Refreshed, AllReads(Copied));
  EXPECT_EQ(Refreshed.find("cached"), std::string::npos);
  InPlace.CancelCachedUpdates();
  Copied.CancelCachedUpdates();
  const std::string Back = AllReads(InPlace);
  EXPECT_EQ(Back, AllReads(Copied));
  EXPECT_EQ(Back.find("cached"), std::string::npos) << "the cancelled change shows";
}

TEST_P(DataSetValues, AQueryOpenedOnAnotherStatementReadsItsColumns) {
  // One query component, its result laid out anew by each statement, opened one after the
  // other (a result's cursor may well come back at the address of the one before); the fresh
  // queries read afterwards.
  std::vector<std::string> Seen;
  for (int Round = 0; Round < 2; ++Round)
    for (const char* SQL : Statements)
      for (const bool Live : {true, false}) {
        InPlace.Close();
        Bind(InPlace);
        InPlace.SetRequestLive(Live);
        InPlace.SetSQLText(SQL);
        InPlace.Open();
        Seen.push_back(AllReads(InPlace));
      }
  size_t At = 0;
  for (int Round = 0; Round < 2; ++Round)
    for (const char* SQL : Statements)
      for (const bool Live : {true, false}) {
        SCOPED_TRACE(std::string(SQL) + (Live ? " live" : " canned"));
        TCopying<TCairnQuery> Fresh;
        Bind(Fresh);
        Fresh.SetRequestLive(Live);
        Fresh.SetSQLText(SQL);
        Fresh.Open();
        EXPECT_EQ(Seen[At++], AllReads(Fresh));
      }
}

TEST_P(DataSetValues, PersistentFieldsFollowTheirColumnsFromOneStatementToTheNext) {
  // The same field objects over results whose columns lie elsewhere each time.
  auto Persist = [](TCairnQuery& Q) {
    Q.Fields().Add<TIntegerField>("I");
    Q.Fields().Add<TStringField>("V")->SetSize(12);
    Q.Fields().Add<TDateField>("Dt");
  };
  Bind(InPlace);
  Persist(InPlace);
  const char* Texts[] = {
      "SELECT I, V, Dt FROM Kinds ORDER BY I",
      "SELECT Dt, S, V, I FROM Kinds ORDER BY I",
      "SELECT V, Dt, L, I FROM Kinds WHERE I <> 2 ORDER BY I",
  };
  std::vector<std::string> Seen;
  for (int Round = 0; Round < 2; ++Round)
    for (const char* SQL : Texts) {
      InPlace.Close();
      InPlace.SetSQLText(SQL);
      InPlace.Open();
      Seen.push_back(AllReads(InPlace));
    }
  size_t At = 0;
  for (int Round = 0; Round < 2; ++Round)
    for (const char* SQL : Texts) {
      SCOPED_TRACE(SQL);
      TCopying<TCairnQuery> Fresh;
      Bind(Fresh);
      Persist(Fresh);
      Fresh.SetSQLText(SQL);
      Fresh.Open();
      EXPECT_EQ(Seen[At++], AllReads(Fresh));
    }
  EXPECT_NE(Seen[1].find("V: null=no; native=has 436166E920809F"), std::string::npos);
}

TEST_P(DataSetValues, ATablesKeyBufferAndRecordsReadAsCopied) {
  TCairnTable Table;
  TCopying<TCairnTable> CopiedTable;
  auto Search = [&](TCairnTable& T) {
    Bind(T);
    T.SetTableName("Kinds");
    T.Open();
    std::string Out = AllReads(T);
    // A key other than the last record's, which the active buffer holds.
    T.SetKey();
    T.FieldByName("I")->SetAsInteger(1);
    Out += Reads(*T.FieldByName("I")) + "\n";
    EXPECT_TRUE(T.GotoKey());
    Out += RecordReads(T);
    return Out;
  };
  const std::string Reads = Search(Table);
  EXPECT_EQ(Reads, Search(CopiedTable));
  EXPECT_NE(Reads.find("I: null=no; native=has 01000000EE; string=1;"), std::string::npos)
      << "the key read back from the key buffer";
  EXPECT_EQ(Table.FieldByName("I")->AsInteger(), 1);
}

TEST_P(DataSetValues, OneOpenTableAppendsAndEditsManyRowsWithMemoAndBlobValues) {
  // Each posted row's values are written and let go: an import appends thousands of rows
  // through one open table.
  TCairnTable Table;
  Bind(Table);
  Table.SetTableName("Kinds");
  Table.Open();
  constexpr int32_t Rows = 600;
  for (int32_t Key = 100; Key < 100 + Rows; ++Key) {
    Table.Append();
    Table.FieldByName("I")->SetAsInteger(Key);
    Table.FieldByName("Memo")->SetAsString("note " + std::to_string(Key));
    Table.FieldByName("Bl")->SetAsBytes(std::vector<uint8_t>{static_cast<uint8_t>(Key), 0});
    Table.Post();
  }
  for (Table.First(); !Table.Eof(); Table.Next()) {
    if (Table.FieldByName("I")->AsInteger() < 100) continue;
    Table.Edit();
    Table.FieldByName("Memo")->SetAsString(Table.FieldByName("Memo")->AsString() + "!");
    Table.Post();
  }
  Table.Close();
  TCairnQuery Check;
  Bind(Check);
  Check.SetSQLText("SELECT I, Memo, Bl FROM Kinds WHERE I >= 100 ORDER BY I");
  Check.Open();
  int32_t Key = 100;
  for (; !Check.Eof(); Check.Next(), ++Key) {
    ASSERT_EQ(Check.FieldByName("I")->AsInteger(), Key);
    EXPECT_EQ(Check.FieldByName("Memo")->AsString(), "note " + std::to_string(Key) + "!");
    EXPECT_EQ(Check.FieldByName("Bl")->AsBytes(),
              (std::vector<uint8_t>{static_cast<uint8_t>(Key), 0}));
  }
  EXPECT_EQ(Key, 100 + Rows);
}

INSTANTIATE_FOR_SESSION_KINDS(DataSetValues);

}  // namespace
}  // namespace cairn::testing
