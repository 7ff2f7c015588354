#include "app/prompt_service.h"

namespace bv {

const char* PromptKindName(TPromptKind Kind) {
  switch (Kind) {
    case pkInformation:
      return "information";
    case pkWarning:
      return "warning";
    case pkError:
      return "error";
    case pkConfirmation:
      return "confirmation";
  }
  return "?";
}

namespace {
TPromptAnswer FirstButton(TPromptButtons Buttons) {
  if (Buttons & pbOK) return paOK;
  if (Buttons & pbYes) return paYes;
  if (Buttons & pbNo) return paNo;
  if (Buttons & pbCancel) return paCancel;
  return paNone;
}
}  // namespace

void TScriptedPrompt::Expect(TPromptKind Kind, std::string_view Text, TPromptAnswer Answer) {
  FExpected.push_back({Kind, std::string(Text), Answer});
}

TPromptAnswer TScriptedPrompt::Ask(TPromptKind Kind, std::string_view Text,
                                   TPromptButtons Buttons) {
  const std::string Seen = std::string(PromptKindName(Kind)) + ": " + std::string(Text);
  FAsked.push_back(Seen);
  if (FExpected.empty()) {
    FFailures.push_back("unexpected prompt " + Seen);
    return FirstButton(Buttons);
  }
  TExpected Next = FExpected.front();
  FExpected.pop_front();
  if (Next.Kind != Kind || Next.Text != Text) {
    FFailures.push_back("expected " + std::string(PromptKindName(Next.Kind)) + ": " + Next.Text +
                        "\n     got " + Seen);
    return FirstButton(Buttons);
  }
  return Next.Answer;
}

std::vector<std::string> TScriptedPrompt::Failures() const {
  std::vector<std::string> All = FFailures;
  for (const TExpected& E : FExpected)
    All.push_back("never asked " + std::string(PromptKindName(E.Kind)) + ": " + E.Text);
  return All;
}

void TScriptedPrompt::Clear() {
  FExpected.clear();
  FFailures.clear();
  FAsked.clear();
}

}  // namespace bv
