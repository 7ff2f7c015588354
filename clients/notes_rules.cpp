/*
 * Works on the notes of the client on screen through one shared query, fetched from the data
 * module by Notes(). The filter's state is held in the command's caption alone, which FilterNotes
 * changes together with the SQL. Adding and editing hand control to a dialog callback and
 * afterwards post or cancel only if the row is still being edited. An attachment is read into
 * memory as a whole and then written to the note's blob field in blocks.
 */
#include "clients/notes_rules.h"

#include <fstream>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "clients/alerts_rules.h"
#include "clients/client_tab_rules.h"
#include "clients/main_window_rules.h"
#include "engine/access/blob_stream.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TDataSet;

namespace {

// The whole file, read in blocks; raises when it cannot be opened or read, or is too big.
std::vector<uint8_t> ReadWholeFile(const std::string& FileName) {
  std::ifstream File(FileName, std::ios::binary);
  if (!File) throw cairn::Exception("Cannot open file \"" + FileName + "\".");
  std::vector<uint8_t> Bytes;
  std::vector<char> Block(AttachmentBlockSize);
  // The last read usually comes up short and sets the fail state, but gcount still tells how much
  // arrived. A file of 1500000 bytes gives 1048576 and then 451424, and the loop ends after the
  // second block is kept.
  while (File) {
    File.read(Block.data(), std::streamsize(Block.size()));
    const std::streamsize Got = File.gcount();
    if (Got > 0) {
      // Tested before the insert, so the buffer never grows past the limit. The sum is made in 64
      // bits and cannot wrap where size_t is narrower.
      if (Bytes.size() + uint64_t(Got) > MaxAttachmentSize)
        throw cairn::Exception("The file \"" + FileName + "\" is too large to attach.");
      Bytes.insert(Bytes.end(), Block.data(), Block.data() + Got);
    }
  }
  // Reaching the end sets the eof and fail bits but not the bad bit, so an ordinary end of file
  // does not raise here.
  if (File.bad()) throw cairn::Exception("Cannot read file \"" + FileName + "\".");
  return Bytes;
}

}  // namespace

TCairnQuery& TNotesRules::Notes() const {
  return FModule.Query("QueryNotes");
}

// " Meals " becomes "MEALS%", which finds categories beginning with that word; the upper case is
// needed because FilteredNotesSQL compares with Upper(Category). Blanks alone give "%".
std::string TNotesRules::CategoryPattern(std::string_view Value) {
  size_t Begin = 0, End = Value.size();
  while (Begin < End && (Value[Begin] == ' ' || Value[Begin] == '\t')) ++Begin;
  while (End > Begin && (Value[End - 1] == ' ' || Value[End - 1] == '\t')) --End;
  std::string Pattern(Value.substr(Begin, End - Begin));
  for (char& C : Pattern)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return Pattern + "%";
}

// Works as a toggle: while a filter is on, any value clears it, so changing to another category
// takes two calls.
void TNotesRules::FilterNotes(std::string_view Value) {
  TCairnQuery& Query = Notes();
  const int32_t PersonID = FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger();
  Query.Close();
  if (!FilterOn() && !Value.empty()) {
    FCaption = ClearCaption;
    Query.SetSQLText(FilteredNotesSQL);
    Query.ParamByName("Category").SetAsString(CategoryPattern(Value));
  } else {
    FCaption = FilterCaption;
    Query.SetSQLText(NotesSQL);
  }
  // Both SQL texts have this parameter, and it is bound only after the text that declares it has
  // been set.
  Query.ParamByName("Person_ID").SetAsInteger(PersonID);
  FModule.OpenQuery(Query);
}

void TNotesRules::AddNote(const std::function<bool()>& ShowDialog) {
  // An EAbort ends the command without a message; other standard exceptions are shown here and do
  // not reach the caller.
  try {
    if (FilterOn()) {
      FModule.Prompt().Show(pkInformation, ActiveNotesFilterText);
      if (OnFilterCleared) OnFilterCleared();
      FilterNotes("");
    }
    TCairnQuery& Query = Notes();
    // The filter is off by now, so this opens the client's full list, which Append needs.
    if (!Query.Active()) FilterNotes("");
    Query.Append();
    if (!ShowDialog()) {
      if (Editing(Query)) Query.Cancel();
      return;
    }
    if (Editing(Query)) {
      Query.Post();
      if (OnNoteAdded) OnNoteAdded();
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TNotesRules::EditNote(const std::function<bool()>& ShowDialog) {
  try {
    TCairnQuery& Query = Notes();
    if (!Query.Active() || Query.IsEmpty()) return;
    const bool OK = ShowDialog();
    // There is no Edit call here. If the dialog left the row unedited, or has posted it already,
    // nothing remains to post or cancel.
    if (!Editing(Query)) return;
    if (OK)
      Query.Post();
    else
      Query.Cancel();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// A null value, a value of no bytes and a result without the field all count as no attachment.
bool TNotesRules::HasAttachment() const {
  const TCairnQuery& Query = Notes();
  if (!Query.Active() || Query.IsEmpty()) return false;
  const cairn::TField* Field = Query.FindField("Attachment");
  return Field != nullptr && !Field->IsNull() && !Field->AsBytes().empty();
}

void TNotesRules::AttachFile(const std::string& FileName) {
  const std::vector<uint8_t> Bytes = ReadWholeFile(FileName);
  TCairnQuery& Query = Notes();
  if (!Editing(Query)) Query.Edit();
  {
    // The stream lives in a block of its own so that it has finished with the field before the row
    // is posted.
    cairn::TCairnBlobStream Stream(Query.FieldByName("Attachment"), cairn::bmWrite);
    for (size_t At = 0; At < Bytes.size(); At += AttachmentBlockSize) {
      const size_t Length = std::min(AttachmentBlockSize, Bytes.size() - At);
      Stream.Write(std::span<const uint8_t>(Bytes.data() + At, Length));
    }
  }
  if (Editing(Query)) Query.Post();
}

std::vector<uint8_t> TNotesRules::Attachment() const {
  if (!HasAttachment()) return {};
  return Notes().FieldByName("Attachment")->AsBytes();
}

void TNotesRules::RemoveFile() {
  if (FModule.Prompt().Ask(pkConfirmation, RemoveAttachmentText, pbYesNo) != paYes) return;
  TCairnQuery& Query = Notes();
  if (!Editing(Query)) Query.Edit();
  Query.FieldByName("Attachment")->Clear();
  Query.Post();
}

std::vector<std::string> TNotesRules::NoteCategories() const {
  TCairnQuery& Query = FModule.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("Select NOTE_CATEGORIES_LIST from Config");
  Query.Open();
  // Also closes the shared query on the early return for an empty Config.
  cairn::TScopeExit Close([&] { Query.Close(); });
  if (Query.IsEmpty()) return {};
  return MemoLines(Query.Fields()[0]->AsString());
}

// A note still being inserted is refused. Otherwise the note's own user, compared by full name, or
// an alerts administrator may go on.
bool TNotesRules::CanSetAlert() const {
  const TCairnQuery& Query = Notes();
  if (!Query.Active() || Query.State() == cairn::dsInsert) return false;
  return Query.FieldByName("User")->AsString() == FModule.cUserFullName ||
         AlertsAdministrator(FModule);
}

// Leaves the note in edit state; posting is up to the caller. A creator of 0 counts as unset, and
// values already present are kept.
void TNotesRules::SetAlert() {
  TCairnQuery& Query = Notes();
  if (!Editing(Query)) Query.Edit();
  if (Query.FieldByName("Create_Date")->IsNull())
    Query.FieldByName("Create_Date")->SetAsDateTime(cairn::Today());
  cairn::TField& Creator = *Query.FieldByName("Creator_ID");
  if (Creator.IsNull() || Creator.AsInteger() == 0) Creator.SetAsInteger(FModule.iStaffID);
}

void TNotesRules::PrintNotes(bool CurrentOnly,
                             const std::function<void(TDBPipeline& Pipeline)>& Print) {
  TDBPipeline& Pipeline = FModule.Pipeline("ppDBPipelineNotes");
  // The pipeline is shared, so a range left on the current record would cut the next full report
  // down to one note.
  cairn::TScopeExit Reset([&] {
    Pipeline.SetRangeBegin(rbFirstRecord);
    Pipeline.SetRangeEnd(reLastRecord);
  });
  if (CurrentOnly) {
    Pipeline.SetRangeBegin(rbCurrentRecord);
    Pipeline.SetRangeEnd(reCurrentRecord);
  }
  // The notes query also feeds the window, so printing must not close it.
  Pipeline.SetCloseDataSource(false);
  Print(Pipeline);
}

}  // namespace bv
