#pragma once
// Every message box and question of the program goes through one prompt service: the kind of box,
// the exact text, the buttons offered and the answer given. Windows get the message-box service
// (bv_app_ui); tests answer from a script. An operation the user declines ends with cairn::EAbort.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace bv {

using cairn::EAbort;

enum TPromptKind : uint8_t { pkInformation, pkWarning, pkError, pkConfirmation };

enum TPromptAnswer : uint8_t { paNone, paOK, paCancel, paYes, paNo, paRetry };

// A set of buttons.
enum TPromptButtons : uint8_t {
  pbOK = 1,
  pbCancel = 2,
  pbYes = 4,
  pbNo = 8,
  pbRetry = 16,
  pbOKCancel = pbOK | pbCancel,
  pbYesNo = pbYes | pbNo,
  pbRetryCancel = pbRetry | pbCancel,
};

class TPromptService {
 public:
  virtual ~TPromptService() = default;
  TPromptAnswer Ask(TPromptKind Kind, std::string_view Text, TPromptButtons Buttons) {
    return AskCaptioned(Kind, {}, Text, Buttons);
  }
  // The same in a box captioned with the asking window's caption ("": the program's title). The
  // prompt's surroundings run around it, whichever service answers.
  TPromptAnswer AskCaptioned(TPromptKind Kind, std::string_view Caption, std::string_view Text,
                             TPromptButtons Buttons);
  // A message with an OK button.
  void Show(TPromptKind Kind, std::string_view Text) { Ask(Kind, Text, pbOK); }

 protected:
  virtual TPromptAnswer Answer(TPromptKind Kind, std::string_view Caption, std::string_view Text,
                               TPromptButtons Buttons) = 0;
};

// What runs around every prompt: the windows hide the notice and progress windows while a
// question is up, so that none covers it, and show them again afterwards. Nested prompts run
// them once, around the outermost.
struct TPromptSurroundings {
  std::function<void()> Before;
  std::function<void()> After;
};
void SetPromptSurroundings(TPromptSurroundings Value);

// The main data module's prompt service while one exists (nullptr otherwise), for the shared
// controls that tell the user of a mistake without a module of their own.
TPromptService* ApplicationPrompt();
void SetApplicationPrompt(TPromptService* Value);

// Answers from a script of expected prompts, in order. A prompt that differs from the next
// expected one, or comes when none is expected, is recorded as a failure and answered with
// the first button offered; Failures() lists them, with the expectations never asked.
class TScriptedPrompt : public TPromptService {
 public:
  void Expect(TPromptKind Kind, std::string_view Text, TPromptAnswer Answer = paOK);

  // Every mismatch so far and every expectation still waiting.
  std::vector<std::string> Failures() const;
  // Every prompt asked, as "<kind>: <text>".
  const std::vector<std::string>& Asked() const { return FAsked; }
  // The caption of each prompt asked ("" for the program's title), in order.
  const std::vector<std::string>& Captions() const { return FCaptions; }
  // Runs with each prompt as it is asked ("<kind>: <text>"), to look at the windows meanwhile.
  void SetOnAsk(std::function<void(const std::string& Asked)> Value) { FOnAsk = std::move(Value); }
  void Clear();

 protected:
  TPromptAnswer Answer(TPromptKind Kind, std::string_view Caption, std::string_view Text,
                       TPromptButtons Buttons) override;

 private:
  struct TExpected {
    TPromptKind Kind;
    std::string Text;
    TPromptAnswer Answer;
  };
  std::deque<TExpected> FExpected;
  std::vector<std::string> FFailures;
  std::vector<std::string> FAsked;
  std::vector<std::string> FCaptions;
  std::function<void(const std::string&)> FOnAsk;
};

const char* PromptKindName(TPromptKind Kind);

// Runs Work; an abort (a stop the user has already been told of) ends it quietly, any other
// error is shown as an error message, and the caller goes on either way.
template <class F>
void ShowingErrors(TPromptService& Prompt, F&& Work) {
  try {
    Work();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Prompt.Show(pkError, E.what());
  }
}

}  // namespace bv
