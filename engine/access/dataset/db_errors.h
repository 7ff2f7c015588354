#pragma once
// The dataset framework's error texts and the way it raises them. Every misuse of a dataset,
// field, definition or link is an EDatabaseError with one of the texts below ("%s" places are
// filled in order). Raised on behalf of a named component, the message starts with the
// component's name and ": ".

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/support/platform_exceptions.h"

namespace cairn {

class TComponent;

// Datasets.
inline constexpr std::string_view SDataSetClosed =
    "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view SDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view SNotEditing = "Dataset is not in edit or insert mode";
inline constexpr std::string_view SRecordNotFound = "Record not found";
inline constexpr std::string_view SNoFieldsForLocate = "No fields specified for locate";
inline constexpr std::string_view SValueCountMismatch =
    "The number of values does not match the fields '%s'";
inline constexpr std::string_view SBlobNotAllowed =
    "Blob field '%s' not allowed in locate or lookup";

// Fields.
inline constexpr std::string_view SFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view SFieldNameMissing = "Field name missing";
inline constexpr std::string_view SFieldIndexError = "Field index out of range";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view SFieldSizeMismatch =
    "Size mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr std::string_view SInvalidIntegerValue =
    "'%s' is not a valid integer value for field '%s'";
inline constexpr std::string_view SInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr std::string_view SInvalidBoolValue =
    "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view SInvalidFieldKind = "Invalid FieldKind";
inline constexpr std::string_view SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view SBadFieldType = "Field '%s' is of an unsupported type";
inline constexpr std::string_view SDataSetMissing = "Field '%s' has no dataset";
inline constexpr std::string_view SLookupInfoError =
    "Lookup information for field '%s' is incomplete";

// Definitions and collections.
inline constexpr std::string_view SInvalidFieldSize = "Invalid field size";
inline constexpr std::string_view SIndexNotFound = "Index '%s' not found";
inline constexpr std::string_view SNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view SDuplicateName = "Duplicate name '%s' in %s";
inline constexpr std::string_view SListIndexError = "List index out of bounds (%s)";
inline constexpr std::string_view SAssignError = "Cannot assign a %s to a %s";

// Data sources and links.
inline constexpr std::string_view SCircularDataLink = "Circular data links are not allowed";
inline constexpr std::string_view SDataSourceChange = "DataSource cannot be changed";

// The pattern with its "%s" places filled in order (missing arguments leave "%s").
std::string FormatDbText(std::string_view Pattern, std::initializer_list<std::string_view> Args);

// Raises EDatabaseError, the message prefixed by the component's name when it has one.
[[noreturn]] void DatabaseError(std::string_view Message, const TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view Pattern,
                                   std::initializer_list<std::string_view> Args,
                                   const TComponent* Component = nullptr);

}  // namespace cairn
