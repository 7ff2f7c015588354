#pragma once
// Small text routines many windows share: splitting, joining and replacing by a text (the
// placeholders of stored SQL statements and templates), removing markup from what the mapping
// service returns, capitalising words, the three tab-separated parts of the lines in which
// field visibility and labels are stored, and turning a diet bit mask into diet codes or names.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

// The pieces between the occurrences of Separator, in order, empty ones included; the part
// after the last separator is the last piece. An empty separator gives the whole text.
std::vector<std::string> SplitByText(std::string_view Text, std::string_view Separator);
std::string JoinWithText(const std::vector<std::string>& List, std::string_view Separator);
// Exact case, left to right, never searching the replacement again; an empty OldText changes
// nothing.
void ReplaceAllText(std::string& Text, std::string_view OldText, std::string_view NewText);

std::string StripHTML(std::string_view Text);
// Lower case with the first letter and every letter after a blank in upper case (a to z only).
std::string CapitalizeWords(std::string_view Text);

// Lines of "label <tab> field name <tab> tag".
std::string GetFieldNameFromMemoLine(std::string_view MemoLine);
// NapisQuery: the main data module's NAPIS query, whose labels carry an eleven-character
// section prefix.
std::string GetFieldLabelFromMemoLine(const cairn::TDataSet* DataSet, std::string_view MemoLine,
                                      const cairn::TDataSet* NapisQuery);
std::string GetTagFromMemoLine(std::string_view MemoLine);

std::string LeftCopy(std::string_view Text, uint16_t Count);
// Without the blanks (spaces only) at its end.
std::string TrimTrailingSpaces(std::string Text);
// Upper case by a to z only, every other character as it is.
std::string AsciiUpperCase(std::string_view Text);
// Upper case byte by byte as the C library's toupper makes it in the workstation's locale.
std::string UpperCaseByLocale(std::string_view Text);

// Text from the system (UTF-8: the command line and Qt) as engine text (Windows-1252). A
// character the engine cannot hold raises cairn::Exception with a UTF-8 message naming What and
// the character, e.g. 'The full name holds "ł" (U+0142), which Brondevalle cannot store.'
std::string EngineTextOf(std::string_view Utf8, std::string_view What);

// The diets of a mask (bit i: DIET_ID i + 1 of DietTable), "CODE" or "NAME" of each cut to
// MaxLength and joined by " " + Separator + " ". A mask below 1 gives DefaultText in mode
// "NAME" and "" otherwise. A set bit without a diet row shows as "?" and its DIET_ID. Errors
// are logged and passed on.
std::string TranslateDietCode(int32_t DietMask, std::string_view Separator,
                              cairn::TDataSet& DietTable, std::string_view Mode, int32_t MaxLength,
                              std::string_view DefaultText);

}  // namespace bv
