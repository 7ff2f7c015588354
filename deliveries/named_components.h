#pragma once
// The report data modules' components by name: a missing one is a fault of the program that
// asks for it, raised with what was asked for.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace bv {

template <class T>
T& NamedComponent(const std::map<std::string, std::unique_ptr<T>>& Components,
                  std::string_view Name, std::string_view Kind) {
  auto It = Components.find(std::string(Name));
  if (It == Components.end())
    throw cairn::Exception("No " + std::string(Kind) + " " + std::string(Name));
  return *It->second;
}

template <class T>
T& NamedPipeline(const std::vector<std::unique_ptr<T>>& Pipelines, std::string_view Name) {
  for (const auto& Pipeline : Pipelines)
    if (Pipeline->Name() == Name) return *Pipeline;
  throw cairn::Exception("No pipeline " + std::string(Name));
}

}  // namespace bv
