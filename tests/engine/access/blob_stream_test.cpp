// BLOB fields read and written through the engine's BLOB stream, piece by piece.

#include "engine/access/blob_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/access/data_set_edit_fixture.h"

namespace cairn::testing {
namespace {

// Checks how a BLOB field's value travels between a record and byte streams opened on the field,
// from an empty value to one of 300001 bytes. The tests share one open menu dataset and its Notes
// field, starting on the record whose note is "Hot, with bread". Writing needs an open edit; Post
// then stores the new value and Cancel brings the old one back. Where a test checks what closing a
// stream does, an inner scope destroys the stream first.
class BlobStream : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    CreateMenu(MenuRows);
    OpenMenu(Menu);
    // The cast gives null if Notes is not a TBlobField; the fatal check then keeps the test body
    // from running.
    Notes = dynamic_cast<TBlobField*>(Menu.FieldByName("Notes"));
    ASSERT_NE(Notes, nullptr);
  }
  std::unique_ptr<TStream> Open(TBlobStreamMode Mode) { return Menu.CreateBlobStream(Notes, Mode); }
  static std::string ReadAll(TStream& Stream) {
    std::string text;
    uint8_t piece[7];
    // Reading starts at the current position and ends when Read returns 0. The 15 bytes of the
    // first note arrive as 7, 7 and 1.
    for (int64_t n; (n = Stream.Read(piece)) > 0;)
      text.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(n));
    return text;
  }
  static void WriteText(TStream& Stream, std::string_view Text) {
    EXPECT_EQ(Stream.Write({reinterpret_cast<const uint8_t*>(Text.data()), Text.size()}),
              static_cast<int64_t>(Text.size()));
  }

  TBlobField* Notes = nullptr;
};

TEST_P(BlobStream, AReadStreamReadsTheStoredValueAndLetsItGo) {
  {
    std::unique_ptr<TStream> stream = Open(bmRead);
    EXPECT_EQ(stream->Size(), 15);
    EXPECT_EQ(ReadAll(*stream), "Hot, with bread");
    EXPECT_EQ(stream->Read(std::span<uint8_t>()), 0);
    // Five back from the end of 15 is position 10, where "bread" starts.
    stream->Seek(-5, soEnd);
    EXPECT_EQ(ReadAll(*stream), "bread");
    EXPECT_EQ(Menu.Handle()->BlobBufferCount(), 1);
  }
  EXPECT_EQ(Menu.Handle()->BlobBufferCount(), 0);
  EXPECT_FALSE(Notes->Modified());
}

TEST_P(BlobStream, WritingNeedsAnEditAndAWritableField) {
  EXPECT_EQ(ComponentErrorOf([&] { Open(bmWrite); }), "Dataset is not in edit or insert mode");
  EXPECT_EQ(ComponentErrorOf([&] { Open(bmReadWrite); }), "Dataset is not in edit or insert mode");
  EXPECT_THROW(Menu.CreateBlobStream(Menu.FieldByName("Name"), bmRead), EInvalidCast);
  Menu.Edit();
  Notes->SetReadOnly(true);
  EXPECT_EQ(ComponentErrorOf([&] { Open(bmWrite); }), "Field 'Notes' cannot be modified");
  EXPECT_EQ(ComponentErrorOf([&] { Open(bmRead); }), "(none)");
  Menu.Cancel();
  EXPECT_EQ(Menu.Handle()->BlobBufferCount(), 0);
}

TEST_P(BlobStream, AWriteStreamClosedUnwrittenEmptiesTheField) {
  Menu.Edit();
  int32_t changes = 0;
  Notes->SetOnChange([&](TField&) { ++changes; });
  // Destroyed at once with nothing written: the close alone marks the field modified and fires
  // OnChange once.
  Open(bmWrite).reset();
  EXPECT_TRUE(Notes->Modified());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Notes->AsString(), "");
  Menu.Post();
  EXPECT_EQ(Notes->AsString(), "");
  EXPECT_TRUE(Notes->IsNull());
}

TEST_P(BlobStream, ValuesOfAnySizeGoInAndOutInPieces) {
  struct TCase {
    size_t Size;
    size_t Piece;
  };
  for (const TCase& c : {TCase{0, 1}, TCase{1, 1}, TCase{4096, 1000}, TCase{300001, 65536}}) {
    SCOPED_TRACE(c.Size);
    std::string value(c.Size, ' ');
    // The letters repeat after 26, and neither 1000 nor 65536 is a multiple of 26, so a piece put
    // in the wrong place shows up as a mismatch.
    for (size_t i = 0; i < c.Size; ++i) value[i] = static_cast<char>('a' + (i * 7 + c.Size) % 26);
    Menu.Edit();
    {
      std::unique_ptr<TStream> stream = Open(bmWrite);
      // substr shortens the last piece: 4096 goes in as four pieces of 1000 and one of 96. Size 0
      // makes no write at all.
      for (size_t at = 0; at < c.Size; at += c.Piece)
        WriteText(*stream, std::string_view(value).substr(at, c.Piece));
      EXPECT_EQ(stream->Size(), static_cast<int64_t>(c.Size));
      EXPECT_EQ(stream->Position(), static_cast<int64_t>(c.Size));
    }
    Menu.Post();
    Menu.Refresh();
    std::unique_ptr<TStream> stream = Open(bmRead);
    EXPECT_EQ(stream->Size(), static_cast<int64_t>(c.Size));
    EXPECT_EQ(ReadAll(*stream), value);
    EXPECT_EQ(Notes->AsString(), value);
  }
}

TEST_P(BlobStream, StreamsOfOneEditShareTheValue) {
  Menu.Edit();
  {
    // Unlike bmWrite, bmReadWrite keeps the stored value, so the text can be appended to it.
    std::unique_ptr<TStream> first = Open(bmReadWrite);
    first->Seek(0, soEnd);
    WriteText(*first, " and butter");
  }
  {
    // The second stream sees what the first wrote; a write past the end extends the value.
    std::unique_ptr<TStream> second = Open(bmReadWrite);
    EXPECT_EQ(ReadAll(*second), "Hot, with bread and butter");
    // The 26 characters just read plus 3 give 29, so the "!" lands at offset 29 and the size
    // becomes 30.
    EXPECT_EQ(second->Seek(3, soCurrent), 29);
    WriteText(*second, "!");
    EXPECT_EQ(second->Size(), 30);
    second->SetSize(3);
    EXPECT_EQ(second->Size(), 3);
    second->SetSize(5);
    EXPECT_EQ(second->Size(), 5);
    second->Seek(4, soBeginning);
    // Truncate cuts at the current position, here 4, and is reached through the concrete stream
    // class.
    static_cast<TCairnBlobStream&>(*second).Truncate();
    EXPECT_EQ(second->Size(), 4);
  }
  EXPECT_EQ(Notes->AsString().substr(0, 3), "Hot");
  // The fourth byte comes from growing the value from 3 to 5, so its presence is checked but not
  // its content.
  EXPECT_EQ(Notes->AsString().size(), 4u);
  // A cancel forgets the changes.
  Menu.Cancel();
  EXPECT_EQ(Notes->AsString(), "Hot, with bread");
}

TEST_P(BlobStream, FieldAssignmentsGoThroughTheStream) {
  Menu.Next();
  EXPECT_TRUE(Notes->IsNull());
  Menu.Edit();
  Notes->SetAsString("Flaky crust");
  EXPECT_TRUE(Notes->Modified());
  Menu.Post();
  EXPECT_EQ(Notes->AsString(), "Flaky crust");
  TMemoryStream saved;
  Notes->SaveToStream(saved);
  EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), "Flaky crust");
  Menu.Insert();
  Menu.FieldByName("Name")->SetAsString("TEA");
  Notes->LoadFromStream(saved);
  Menu.Post();
  EXPECT_EQ(Menu.Lookup("Name", Variant("TEA"), "Notes").AsString(), "Flaky crust");
}

INSTANTIATE_FOR_SESSION_KINDS(BlobStream);

}  // namespace
}  // namespace cairn::testing
