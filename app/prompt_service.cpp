/*
 * Sends each prompt through one wrapper that runs the surroundings around the answering service,
 * and provides a service that answers from a script. The nesting depth is shared by all service
 * objects, so a prompt opened inside another runs no surroundings of its own. These file-wide
 * values have no lock.
 */
#include "app/prompt_service.h"

#include "engine/support/scope_exit.h"

namespace bv {

namespace {
TPromptSurroundings GSurroundings;
int GPromptDepth = 0;
// Not owned: whoever sets it must clear it before the service is destroyed.
TPromptService* GApplicationPrompt = nullptr;
}  // namespace

TPromptAnswer TPromptService::AskCaptioned(TPromptKind Kind, std::string_view Caption,
                                           std::string_view Text, TPromptButtons Buttons) {
  if (GPromptDepth++ == 0 && GSurroundings.Before) GSurroundings.Before();
  // The guard lowers the depth even when Answer throws; otherwise later prompts would count as
  // nested and skip the surroundings.
  const cairn::TScopeExit Done([] {
    if (--GPromptDepth == 0 && GSurroundings.After) GSurroundings.After();
  });
  return Answer(Kind, Caption, Text, Buttons);
}

void SetPromptSurroundings(TPromptSurroundings Value) {
  GSurroundings = std::move(Value);
}

TPromptService* ApplicationPrompt() {
  return GApplicationPrompt;
}

void SetApplicationPrompt(TPromptService* Value) {
  GApplicationPrompt = Value;
}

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
// The order of these tests decides, not the bit values: pbYesNo gives paYes, pbRetryCancel gives
// paRetry.
TPromptAnswer FirstButton(TPromptButtons Buttons) {
  if (Buttons & pbOK) return paOK;
  if (Buttons & pbYes) return paYes;
  if (Buttons & pbNo) return paNo;
  if (Buttons & pbRetry) return paRetry;
  if (Buttons & pbCancel) return paCancel;
  return paNone;
}
}  // namespace

void TScriptedPrompt::Expect(TPromptKind Kind, std::string_view Text, TPromptAnswer Answer) {
  FExpected.push_back({Kind, std::string(Text), Answer});
}

TPromptAnswer TScriptedPrompt::Answer(TPromptKind Kind, std::string_view Caption,
                                      std::string_view Text, TPromptButtons Buttons) {
  const std::string Seen = std::string(PromptKindName(Kind)) + ": " + std::string(Text);
  FAsked.push_back(Seen);
  FCaptions.emplace_back(Caption);
  // Runs before the script is looked at, so an Expect made here can still answer this prompt.
  if (FOnAsk) FOnAsk(Seen);
  if (FExpected.empty()) {
    FFailures.push_back("unexpected prompt " + Seen);
    return FirstButton(Buttons);
  }
  TExpected Next = FExpected.front();
  // A mismatched expectation is used up too; the next prompt meets the one after it.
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
  FCaptions.clear();
}

}  // namespace bv
