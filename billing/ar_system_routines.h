#pragma once
// The routines every billing window shares: money rounding, dates typed with two-digit years,
// the access check asked before a billing form opens or a billing command changes data, and the
// mail and web addresses the billing windows open. (The service number of a list entry,
// ExtractServiceID, is in app/helpers.h.)
//
//   RoundMoney(Quantity * UnitPrice)   // a line amount in cents
//   Date2000("1/15/45")                // 15 January 2045, whatever the century window says
//   SecurityCheck(Module, "ARInvoices", "AR Invoices", rkWrite);  // raises when refused

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/user_rights.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// Rounds to a whole number in two steps: first to seven decimals, then to an integer, each half
// away from zero, so that representation noise such as 28.4999999999999964 (0.285 × 100) counts
// as the half it stands for. Computed exactly on the value the double holds, so the result is
// the same on every processor; values too large to have a fraction, infinities and NaN come back
// as they are.
double RoundIt(double Value);
// A money amount rounded to cents: RoundIt(Value × 100) / 100.
double RoundMoney(double Value);

// A date typed in the workstation's short date format, with its year moved into 1950 to 2050:
// a year from 1900 to 1949 gains a century, one after 2050 loses one. "02/29/00" and "29/02/00"
// (with the workstation's date separator) are 29 February 2000 before any conversion, which
// would make 1900 of them under some century windows. A text that is no date raises
// EConvertError.
cairn::TDateTime Date2000(std::string_view Text);

// A text cut at every occurrence of Separator, in order, the rest after the last occurrence
// last: n occurrences give n + 1 words (an empty text one empty word; an empty separator cuts
// nothing).
std::vector<std::string> StringToWords(std::string_view Text, std::string_view Separator);
// The words joined with Separator between each two: StringToWords undone.
std::string WordsToString(const std::vector<std::string>& Words, std::string_view Separator);
// Every occurrence of Token in Text replaced by Value, from left to right; a Value that holds the
// token is not replaced again. An empty token replaces nothing.
std::string ReplaceToken(std::string_view Text, std::string_view Token, std::string_view Value);

// The billing windows' scale: the logical dots per inch of the screen that showed the billing
// main window when it was made, divided by 96 (1 until then). Sizes the billing windows keep in
// pixels at 96 dots per inch are multiplied by it; sizes in characters follow the font already.
double FontFactor();
void SetFontFactor(double Value);

// The addresses the billing windows hand to the desktop for a customer's or salesman's e-mail
// and web page: "mailto:" + the address, "http://" + the page (a page that already names
// http:// or https:// keeps it). The stored text (the engine's code page) is percent-encoded as
// UTF-8, so nothing in it can add mail headers or a further address part: in a mail address
// every character but letters, digits, "-._~" and "@"; in a web page only blanks, controls,
// quotes, "<>\^`{|}" and a "%" that starts no escape.
std::string MailToAddress(std::string_view EMail);
std::string WebPageAddress(std::string_view WebPage);
// Opens them through OpenDocument (app/helpers.h); a blank address opens nothing.
void OpenMailTo(std::string_view EMail);
void OpenWebPage(std::string_view WebPage);

// The access check of the billing module, asked before a billing form opens (form short name,
// optional title) and before a billing command changes data: the rights gate of the signed-in
// user for Kind. Seeing the billing lists needs rkRead, printing rkReport, every change
// (saving, deleting, posting, generating, resetting, synchronising) rkWrite. A refusal raises
// ERightsRefused and is logged with the form's name.
void SecurityCheck(const TDataModule1& Module, std::string_view strForm,
                   std::string_view strFormTitle, TRightKind Kind = rkRead);

}  // namespace bv
