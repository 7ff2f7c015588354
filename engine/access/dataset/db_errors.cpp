/*
 * Fills the "%s" places of an error text and throws it as EDatabaseError, DatabaseErrorFmt
 * combining the two steps.
 */
#include "engine/access/dataset/db_errors.h"

#include "engine/access/dataset/component.h"

namespace cairn {

std::string FormatDbText(std::string_view Pattern, std::initializer_list<std::string_view> Args) {
  std::string Text;
  Text.reserve(Pattern.size() + 32);
  auto Next = Args.begin();
  for (size_t I = 0; I < Pattern.size(); ++I) {
    // Only the pattern is scanned, so a "%s" inside an argument stays as it is. "Duplicate name
    // '%s' in %s" with "a" and "b" gives "Duplicate name 'a' in b".
    if (Pattern[I] == '%' && I + 1 < Pattern.size() && Pattern[I + 1] == 's' &&
        Next != Args.end()) {
      Text.append(*Next++);
      ++I;
    } else {
      Text += Pattern[I];
    }
  }
  return Text;
}

void DatabaseError(std::string_view Message, const TComponent* Component) {
  if (Component && !Component->Name().empty())
    throw EDatabaseError(Component->Name() + ": " + std::string(Message));
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(std::string_view Pattern, std::initializer_list<std::string_view> Args,
                      const TComponent* Component) {
  DatabaseError(FormatDbText(Pattern, Args), Component);
}

}  // namespace cairn
