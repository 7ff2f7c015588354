#pragma once
// The notice window and the progress windows stay on top while long work runs, so a question
// asked meanwhile would lie under them and the program would look hung. Around every prompt
// (prompt_service.h) the visible ones are hidden, and shown again once the question is answered.
//
// A notice window is a TFormMessage, a QProgressDialog, or any top-level window whose property
// NoticeWindowProperty is true.

namespace bv {

inline constexpr const char* NoticeWindowProperty = "bvNoticeWindow";

// Makes every prompt hide the notice windows while it asks; InitializeApplication calls it.
void InstallNoticeHiding();

}  // namespace bv
