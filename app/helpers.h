#pragma once
// The shared routines every window uses: window positions in the user ini file, day names, the
// code or service number between brackets of a pick-list entry, opening a document with the
// desktop, and the week rule of ongoing deliveries. The routines over the data module's tables
// (counters, stored statements, opening a table that may need repair) are in dataset_helpers.h.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace bv {

using cairn::TDateTime;

enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };

// Stored state: 0 normal or minimised, 2 maximised.
struct TPositionRecord {
  int32_t Top = 0;
  int32_t Left = 0;
  int32_t Height = 0;
  int32_t Width = 0;
  int32_t State = 0;
};

// What the position routines need of a window; the windows' layer adapts its widgets.
class TPositionedWindow {
 public:
  virtual ~TPositionedWindow() = default;
  virtual TWindowState WindowState() const = 0;
  virtual void SetWindowState(TWindowState State) = 0;
  // The normal (not maximised) bounds.
  virtual int32_t Top() const = 0;
  virtual int32_t Left() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Width() const = 0;
  virtual void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) = 0;
};

int32_t WinStateToInt(TWindowState State);
TWindowState IntToWinState(int32_t Value);
// "state top left height width", or "2" alone for a maximised window.
std::string PosRecToStr(const TPositionRecord& Position);
// Raises EConvertError for a text of another form.
TPositionRecord StrToPosRec(std::string_view Text);

// Section "Form_Positions" of the user ini file IniFileName, under Key.
void SaveFormPos(const TPositionedWindow& Window, std::string_view Key,
                 const std::string& IniFileName);
// Nothing when no position is stored; a damaged text raises EConvertError and leaves the window.
void SetFormPos(TPositionedWindow& Window, std::string_view Key, const std::string& IniFileName);

// "SUN" ... "SAT" and "SUNDAY" ... "SATURDAY".
std::string GetDayAbbreviation(TDateTime Date);
std::string GetDayName(TDateTime Date);

// The code of an entry written "Description [CODE]": at most four characters.
std::string GetCodeInBrackets(std::string_view Entry);

// How far a service number is read from a list entry "Meals on Wheels [12]".
enum TServiceIDReading : uint8_t {
  // Only after the first "[": an entry without one has no number.
  srAfterBracket,
  // After the first "[", or from the start of an entry without one (the billing module's
  // reading).
  srFromStartWithoutBracket,
};
// The number in the (at most) three characters after the first "[" (see Reading), blanks
// trimmed and cut before a "]"; 0 when they do not begin with a digit.
int32_t ExtractServiceID(std::string_view Text,
                         TServiceIDReading Reading = srFromStartWithoutBracket);

// Whether a client with ongoing deliveries of this week type ("A" every week, "E" even weeks,
// "O" odd weeks, "1" to "5" the n-th such weekday of the month; empty or " " count as "A")
// gets one on Date. Another week type raises EConvertError.
bool ShouldOngoingDeliveryOccur(std::string_view WeekType, TDateTime Date);

// Hands a document file or an address to the desktop's opener (xdg-open by default) and
// raises cairn::Exception when it is refused or the opener fails. Programs and scripts are
// never opened, and only web, mail and file addresses are handed on.
using TDocumentOpener = std::function<bool(const std::string& FileOrAddress)>;
void OpenDocument(std::string_view FileOrAddress);
// Replaces the opener (tests, the windows' layer); an empty one restores xdg-open.
void SetDocumentOpener(TDocumentOpener Opener);
// Why a document may not be opened, or "" when it may.
std::string DocumentRefusal(std::string_view FileOrAddress);

// Makes the folder and its missing parents, each new one with Mode (less the process umask).
// Raises cairn::Exception "Cannot create directory <folder>: <the system's reason>".
void MakeDirectory(const std::string& Folder, unsigned Mode = 0777);

}  // namespace bv
