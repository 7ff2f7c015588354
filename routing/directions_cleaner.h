#pragma once
// Cleaning a client's directions: the stored text (rich text as the directions window copies
// it, or plain) is rewritten as its plain lines, joined by CR LF.

#include <functional>
#include <string>
#include <string_view>

namespace cairn {
class TDataSet;
}

namespace bv {

class TPromptService;

inline constexpr const char* SaveBeforeCleaningText =
    "Save your changess to this entry before proceeding?";

// The plain lines of a stored text; the windows give the rich-text reader.
using TPlainLines = std::function<std::string(std::string_view Stored)>;

// Rewrites the current client's Directions as plain lines and posts the row. A pending edit is
// posted (Yes) or dropped (No) first; Cancel leaves it pending and changes nothing (false). An
// error leaves nothing posted and is passed on.
bool CleanDirections(cairn::TDataSet& Clients, TPromptService& Prompt, const TPlainLines& Lines);

}  // namespace bv
