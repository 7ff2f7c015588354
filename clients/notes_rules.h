#pragma once
// The current client's notes: adding and editing one through the note editor, the category
// filter, the one attached file of a note (attach, read, remove), the right to set a follow-up
// alert on a note, and printing one note or all of them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TDBPipeline;

inline constexpr std::string_view FilterCaption = "&Filter";
inline constexpr std::string_view ClearCaption = "C&lear";
inline constexpr std::string_view ActiveNotesFilterText =
    "There is an active filter on the Notes. In order to\r\ncreate the new note the filter will "
    "now be cleared.";
inline constexpr std::string_view RemoveAttachmentText = "Remove the attached file?";
inline constexpr std::string_view AttachmentFilter = "PDF|*.pdf|Word|*.docx";
inline constexpr std::string_view NotesSQL =
    "Select * from Notes where Person_ID = :Person_ID order by Note_Date Desc";
inline constexpr std::string_view FilteredNotesSQL =
    "Select * from Notes where Person_ID = :Person_ID and Upper(Category) like :Category order "
    "by Note_Date Desc";
inline constexpr size_t AttachmentBlockSize = 1048576;
// The largest file a note takes: what one engine value holds.
inline constexpr uint64_t MaxAttachmentSize = 0x7FFFFFFF;

class TNotesRules {
 public:
  explicit TNotesRules(TDataModule1& Module) : FModule(Module) {}

  cairn::TCairnQuery& Notes() const;
  // The filter command's caption: "&Filter" while off, "C&lear" while on.
  const std::string& FilterCommandCaption() const { return FCaption; }
  bool FilterOn() const { return FCaption == ClearCaption; }
  // Applies the value (off: clears), reopening the notes.
  void FilterNotes(std::string_view Value);
  // The value bound to :Category: trimmed, upper-cased, "%" appended.
  static std::string CategoryPattern(std::string_view Value);

  // A new note (the active filter cleared first, after the information; OnFilterCleared lets
  // the window empty its box), edited by ShowDialog (true on OK), posted or removed.
  void AddNote(const std::function<bool()>& ShowDialog);
  // The current note edited the same way; nothing without a current note.
  void EditNote(const std::function<bool()>& ShowDialog);
  std::function<void()> OnFilterCleared;
  // Called after a new note was posted (the window enables Edit Note).
  std::function<void()> OnNoteAdded;

  bool HasAttachment() const;
  // Stores the file in the current note in blocks, replacing an earlier one, and posts. The
  // file is read whole before the note changes, so a file that cannot be read (raised) leaves
  // the note as it was.
  void AttachFile(const std::string& FileName);
  std::vector<uint8_t> Attachment() const;
  // After RemoveAttachmentText: the attachment emptied and the note posted.
  void RemoveFile();

  // The configured categories, one per line of Config's list.
  std::vector<std::string> NoteCategories() const;
  // Whether the editor offers "Set &Alert" on the current note.
  bool CanSetAlert() const;
  // "Set &Alert": the note in edit with its creation date and creator filled when empty.
  void SetAlert();

  // The notes report: Print gets the notes' pipeline over the current note only, or all of the
  // client's (the main window's self-contained report prints it); the range is back to all rows
  // afterwards, also when printing fails.
  void PrintNotes(bool CurrentOnly, const std::function<void(TDBPipeline& Pipeline)>& Print);

 private:
  TDataModule1& FModule;
  std::string FCaption{FilterCaption};
};

}  // namespace bv
