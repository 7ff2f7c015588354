/*
 * Turns a query designer's model into one SELECT statement, and carries that model to JSON and
 * back. BuildQuerySQL checks the design while it writes the clauses, so a bad join or value raises
 * an exception and yields no partial SQL. User-typed values pass through CriterionSQL to
 * SQLLiteral, which checks or quotes them by the field's kind. Dictionary joins are first turned
 * to the direction the query needs, then go through the same builder. The name tables at the top
 * serve SQL, display and stored JSON alike, so their order and spelling bind all three.
 */
#include "deliveries/report_query_sql.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>

#include "app/text_routines.h"
#include "engine/access/engine.h"
#include "engine/support/codepage.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// Indexed by TQueryOperator, so the order must follow the enum. The first six are valid SQL as
// they stand, and CriterionSQL writes them directly. The words are also stored in the design's
// JSON: renaming one makes designs saved with it fail to load.
constexpr const char* OperatorNames[] = {"=",        "<>",      "<",       "<=",
                                         ">",        ">=",      "LIKE",    "starts with",
                                         "contains", "IN list", "BETWEEN", "IS NULL"};
// Indexed by TQueryCalcFunction and stored in the JSON, under the same rule as the operator names.
constexpr const char* FunctionNames[] = {"SUM", "COUNT", "MIN", "MAX", "AVG"};
// The operators a join may use. A join's operator goes into the SQL as text, and membership in
// this list is what keeps other text out.
constexpr const char* JoinOperators[] = {"=", "<>", "<", "<=", ">", ">="};

// The casts to unsigned char matter: isspace is undefined for negative values, and letters above
// 127 in the engine's code page are negative where char is signed.
std::string TrimmedOfWhitespace(std::string_view Text) {
  size_t Begin = 0, End = Text.size();
  while (Begin < End && std::isspace(static_cast<unsigned char>(Text[Begin]))) ++Begin;
  while (End > Begin && std::isspace(static_cast<unsigned char>(Text[End - 1]))) --End;
  return std::string(Text.substr(Begin, End - Begin));
}

// Splits at either separator and keeps empty items, since lists of fields and operators are
// matched by position. "a,,b" gives "a", "", "b", and "a," gives "a" and "". Text that is empty or
// only blanks gives no items at all.
std::vector<std::string> Items(std::string_view List) {
  std::vector<std::string> Result;
  std::string Item;
  for (const char C : List) {
    if (C == ';' || C == ',') {
      Result.push_back(TrimmedOfWhitespace(Item));
      Item.clear();
    } else {
      Item += C;
    }
  }
  // The last item has no separator after it. It is added when it holds something, or when a
  // separator came before it, so that a trailing empty item still counts.
  if (!TrimmedOfWhitespace(Item).empty() || !Result.empty()) Result.push_back(TrimmedOfWhitespace(Item));
  return Result;
}

// Empty text is refused here, because all_of alone would accept it. Callers also rely on this
// check before std::stoi, which throws on text without digits.
bool Digits(std::string_view Text) {
  return !Text.empty() &&
         std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// "YYYY-MM-DD" naming a day of the calendar.
bool IsSearchDate(std::string_view Text) {
  // The length is tested first, so the fixed positions read below exist.
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  if (!Digits(Text.substr(0, 4)) || !Digits(Text.substr(5, 2)) || !Digits(Text.substr(8, 2)))
    return false;
  const int Year = std::stoi(std::string(Text.substr(0, 4)));
  const int Month = std::stoi(std::string(Text.substr(5, 2)));
  const int Day = std::stoi(std::string(Text.substr(8, 2)));
  cairn::TDateTime Date = 0;
  // TryEncodeDate decides whether the month has such a day: "2023-02-29" has the right form but is
  // refused. The encoded date itself is not used.
  return Year >= 1 && cairn::TryEncodeDate(Year, Month, Day, Date);
}

// "hh:mm" or "hh:mm:ss".
bool IsSearchTime(std::string_view Text) {
  // The two lengths allowed are those of "08:30" and "08:30:15"; a single-digit hour such as
  // "8:30" is refused.
  if (Text.size() != 5 && Text.size() != 8) return false;
  if (Text[2] != ':' || !Digits(Text.substr(0, 2)) || !Digits(Text.substr(3, 2))) return false;
  if (std::stoi(std::string(Text.substr(0, 2))) > 23 ||
      std::stoi(std::string(Text.substr(3, 2))) > 59)
    return false;
  if (Text.size() == 5) return true;
  return Text[5] == ':' && Digits(Text.substr(6, 2)) &&
         std::stoi(std::string(Text.substr(6, 2))) <= 59;
}

// Accepts one sign, digits and, with Fraction, one point. "5." and ".5" pass, while ".", "-" and
// "1.2.3" do not. Exponents and thousands separators are refused too.
bool IsNumber(std::string_view Text, bool Fraction) {
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) Text.remove_prefix(1);
  const size_t Point = Fraction ? Text.find('.') : std::string_view::npos;
  if (Point == std::string_view::npos) return Digits(Text);
  const std::string_view Whole = Text.substr(0, Point), Part = Text.substr(Point + 1);
  return (Digits(Whole) || Whole.empty()) && (Digits(Part) || Part.empty()) &&
         !(Whole.empty() && Part.empty());
}

// Names and values are held in the engine's code page, while JSON is UTF-8. Q and E convert at
// that border, and texts that skip them would lose their accented letters.
std::string Utf8(std::string_view Engine) {
  return cairn::AnsiToUtf8(Engine);
}
QString Q(std::string_view Engine) {
  return QString::fromStdString(Utf8(Engine));
}
// A missing or non-string JSON value gives an empty string here, not an error; callers that need a
// value test for that.
std::string E(const QJsonValue& Value) {
  return cairn::Utf8ToAnsi(Value.toString().toStdString());
}

QJsonObject FieldJson(const TQueryField& Field) {
  return {
      {"table", Q(Field.Table)}, {"field", Q(Field.Field)}, {"type", DataTypeName(Field.DataType)}};
}

TQueryField QueryFieldOf(const QJsonObject& Object) {
  TQueryField Field;
  Field.Table = E(Object["table"]);
  Field.Field = E(Object["field"]);
  const std::string Type = Object["type"].toString().toStdString();
  // A type name that matches none stays dtOther, whose values SQLLiteral writes as quoted text.
  // The loop relies on the enum running without gaps from dtString to dtOther.
  Field.DataType = dtOther;
  for (int T = dtString; T <= dtOther; ++T)
    if (Type == DataTypeName(TdaDataType(T))) Field.DataType = TdaDataType(T);
  if (Field.Table.empty() || Field.Field.empty())
    throw cairn::Exception("The query design names a field without its table.");
  return Field;
}

QJsonArray Texts(const std::vector<std::string>& List) {
  QJsonArray Result;
  for (const std::string& Item : List) Result.append(Q(Item));
  return Result;
}

std::vector<std::string> TextsOf(const QJsonValue& Value) {
  std::vector<std::string> Result;
  for (const QJsonValue& Item : Value.toArray()) Result.push_back(E(Item));
  return Result;
}

// Compares exactly, including case. Answers -1 for an unknown name, which callers must test before
// casting to an enum.
template <size_t N>
int IndexOf(const char* const (&Names)[N], const std::string& Name) {
  for (size_t I = 0; I < N; ++I)
    if (Name == Names[I]) return int(I);
  return -1;
}

// Gives the operator for swapped operands, not the opposite condition: a < b is b > a, so "<"
// becomes ">" and not ">=". Equality and inequality read the same both ways and are returned
// unchanged.
TQueryOperator Reversed(TQueryOperator Operator) {
  switch (Operator) {
    case qoLess:
      return qoGreater;
    case qoLessOrEqual:
      return qoGreaterOrEqual;
    case qoGreater:
      return qoLess;
    case qoGreaterOrEqual:
      return qoLessOrEqual;
    default:
      return Operator;
  }
}

}  // namespace

// QueryDesignFromJson compares against these same words, so a change here must be made there as
// well.
const char* JoinTypeSQL(TQueryJoinType Type) {
  return Type == jtLeftOuterJoin    ? "LEFT OUTER"
         : Type == jtRightOuterJoin ? "RIGHT OUTER"
                                    : "INNER";
}

const char* CalcFunctionSQL(TQueryCalcFunction Function) {
  // A value beyond the enum is held to the last name, so the array is never read past its end.
  return FunctionNames[std::min<size_t>(Function, qcAvg)];
}

const char* QueryOperatorName(TQueryOperator Operator) {
  return OperatorNames[std::min<size_t>(Operator, qoIsNull)];
}

std::string CalcFieldName(const TQueryCalc& Calc) {
  return std::string(CalcFunctionSQL(Calc.Function)) + "_" + Calc.Field.Field;
}

// Doubling the inner quotes keeps the whole name one identifier: a"b becomes "a""b".
std::string QuotedSQLName(std::string_view Name) {
  std::string Result = "\"";
  for (const char C : Name) {
    if (C == '"') Result += '"';
    Result += C;
  }
  return Result + "\"";
}

std::string QualifiedSQLName(const TQueryField& Field) {
  return QuotedSQLName(Field.Table) + "." + QuotedSQLName(Field.Field);
}

// Numbers and booleans are written bare, so their text must pass a strict check first; all other
// kinds go through the engine's quoting. Blanks around the value are dropped except for texts.
std::string SQLLiteral(const TQueryField& Field, std::string_view Value) {
  const std::string Text = TrimmedOfWhitespace(Value);
  const std::string Name = Field.Table + "." + Field.Field;
  switch (Field.DataType) {
    case dtInteger:
    case dtFloat:
    case dtCurrency:
      if (!IsNumber(Text, Field.DataType != dtInteger))
        throw cairn::Exception("\"" + Text + "\" is not " +
                               (Field.DataType == dtInteger ? "a whole number" : "a number") +
                               " (" + Name + ").");
      // IsNumber has refused empty text, so front() has a character to read. A leading plus is
      // dropped: "+5" is written as 5.
      return Text.front() == '+' ? Text.substr(1) : Text;
    case dtBoolean: {
      const std::string Word = UpperCaseByLocale(Text);
      if (Word == "TRUE" || Word == "T" || Word == "YES" || Word == "Y") return "TRUE";
      if (Word == "FALSE" || Word == "F" || Word == "NO" || Word == "N") return "FALSE";
      throw cairn::Exception("\"" + Text + "\" is neither true nor false (" + Name + ").");
    }
    case dtDate:
      if (!IsSearchDate(Text))
        throw cairn::Exception("\"" + Text + "\" is not a date written YYYY-MM-DD (" + Name + ").");
      return cairn::TCairnEngine::QuotedSQLStr(Text);
    case dtDateTime:
      // The first ten characters must be a date; anything after them must be one blank and a time.
      // For a shorter text substr gives what there is, and the date check refuses it by its
      // length.
      if (!IsSearchDate(Text.substr(0, 10)) ||
          (Text.size() > 10 && (Text[10] != ' ' || !IsSearchTime(Text.substr(11)))))
        throw cairn::Exception("\"" + Text + "\" is not a date written YYYY-MM-DD, with hh:mm if " +
                               "need be (" + Name + ").");
      return cairn::TCairnEngine::QuotedSQLStr(Text);
    case dtTime:
      if (!IsSearchTime(Text))
        throw cairn::Exception("\"" + Text + "\" is not a time written hh:mm (" + Name + ").");
      return cairn::TCairnEngine::QuotedSQLStr(Text);
    default:
      // Texts keep their blanks: a value is searched for as typed.
      return cairn::TCairnEngine::QuotedSQLStr(Value);
  }
}

std::string CriterionSQL(const TQueryCriterion& C) {
  const std::string Name = QualifiedSQLName(C.Field);
  // Patterns are always written as text, whatever the field's kind. With a numeric field "12%"
  // would otherwise be refused as not a number.
  TQueryField AsText = C.Field;
  AsText.DataType = dtString;
  switch (C.Operator) {
    case qoLike:
      return Name + " LIKE " + SQLLiteral(AsText, C.Value);
    case qoStartsWith:
      return Name + " LIKE " + SQLLiteral(AsText, C.Value + "%");
    case qoContains:
      return Name + " LIKE " + SQLLiteral(AsText, "%" + C.Value + "%");
    case qoInList: {
      std::string List;
      for (const std::string& Item : Items(C.Value)) {
        // Empty items are skipped, so "3, ,5" gives IN (3, 5). Items has trimmed the rest, so
        // texts in a list lose their outer blanks, unlike a single text value.
        if (Item.empty()) continue;
        List += (List.empty() ? "" : ", ") + SQLLiteral(C.Field, Item);
      }
      if (List.empty())
        throw cairn::Exception("The IN list of " + C.Field.Table + "." + C.Field.Field +
                               " holds no value (separate the values by commas).");
      return Name + " IN (" + List + ")";
    }
    case qoBetween:
      return Name + " BETWEEN " + SQLLiteral(C.Field, C.Value) + " AND " +
             SQLLiteral(C.Field, C.Value2);
    case qoIsNull:
      return Name + " IS NULL";
    default:
      // Covers the six comparisons, whose display names are also their SQL.
      return Name + " " + QueryOperatorName(C.Operator) + " " + SQLLiteral(C.Field, C.Value);
  }
}

std::string BuildQuerySQL(const TQueryDesign& Design) {
  if (Design.Tables.empty()) throw cairn::Exception("Choose a table on the Tables page.");
  std::vector<std::string> Columns;
  for (const TQueryField& Field : Design.Fields) Columns.push_back(QualifiedSQLName(Field));
  // Counts the selected fields before sort columns and calculations are appended. GROUP BY uses
  // just this first part of Columns.
  const size_t Grouped = Columns.size();
  // The engine sorts by result columns only: a sort field not selected joins them, which a
  // grouped result cannot take without changing its groups.
  if (!Design.Fields.empty() || !Design.Calcs.empty())
    for (const TQuerySort& Sort : Design.Sort)
      if (std::find(Design.Fields.begin(), Design.Fields.end(), Sort.Field) ==
              Design.Fields.end() &&
          std::find(Columns.begin(), Columns.end(), QualifiedSQLName(Sort.Field)) ==
              Columns.end()) {
        if (!Design.Calcs.empty())
          throw cairn::Exception(
              "With calculations the rows can be sorted only by selected "
              "fields (" +
              Sort.Field.Table + "." + Sort.Field.Field + " is not selected).");
        Columns.push_back(QualifiedSQLName(Sort.Field));
      }
  for (const TQueryCalc& Calc : Design.Calcs)
    Columns.push_back(std::string(CalcFunctionSQL(Calc.Function)) + "(" +
                      QualifiedSQLName(Calc.Field) + ") AS " + QuotedSQLName(CalcFieldName(Calc)));
  std::string SQL = "SELECT ";
  if (Columns.empty()) SQL += "*";
  for (size_t I = 0; I < Columns.size(); ++I) SQL += (I ? ", " : "") + Columns[I];
  SQL += "\nFROM " + QuotedSQLName(Design.Tables.front());
  for (size_t T = 1; T < Design.Tables.size(); ++T) {
    const std::string& Table = Design.Tables[T];
    // Tables set the order of the JOIN clauses; the order of Design.Joins does not matter, and the
    // first join naming the table is taken.
    const auto Join = std::find_if(Design.Joins.begin(), Design.Joins.end(),
                                   [&](const TQueryJoin& J) { return J.Table == Table; });
    // Other must stand before position T, because an ON condition can refer only to tables already
    // joined. The field lists must match in length, since they are paired by index below.
    if (Join == Design.Joins.end() || Join->Fields.empty() ||
        Join->Fields.size() != Join->OtherFields.size() ||
        std::find(Design.Tables.begin(), Design.Tables.begin() + long(T), Join->Other) ==
            Design.Tables.begin() + long(T))
      throw cairn::Exception("The table " + Table + " is not joined to a table before it.");
    std::string On;
    for (size_t I = 0; I < Join->Fields.size(); ++I) {
      // The operator list may be shorter than the fields or have empty items; both mean "=".
      const std::string Operator =
          I < Join->Operators.size() && !Join->Operators[I].empty() ? Join->Operators[I] : "=";
      if (IndexOf(JoinOperators, Operator) < 0)
        throw cairn::Exception("The join of " + Table + " has the operator \"" + Operator +
                               "\", which is not one of =, <>, <, <=, >, >=.");
      // The earlier table stands on the left, so "<" means Other's field is less than Table's.
      // JoinFromDictionary relies on this order when it turns operators.
      On += (I ? " AND " : "") + QualifiedSQLName({Join->Other, Join->OtherFields[I]}) + " " +
            Operator + " " + QualifiedSQLName({Table, Join->Fields[I]});
    }
    SQL += "\n" + std::string(JoinTypeSQL(Join->Type)) + " JOIN " + QuotedSQLName(Table) + " ON (" +
           On + ")";
  }
  if (!Design.Criteria.empty()) {
    SQL += "\nWHERE ";
    // The first criterion's Or has no effect. No brackets are put around runs of criteria, so
    // SQL's precedence applies: A, OR B, AND C reads as A OR (B AND C).
    for (size_t I = 0; I < Design.Criteria.size(); ++I)
      SQL += std::string(I == 0                  ? ""
                         : Design.Criteria[I].Or ? " OR "
                                                 : " AND ") +
             "(" + CriterionSQL(Design.Criteria[I]) + ")";
  }
  if (!Design.Calcs.empty() && Grouped > 0) {
    SQL += "\nGROUP BY ";
    for (size_t I = 0; I < Grouped; ++I) SQL += (I ? ", " : "") + Columns[I];
  }
  if (!Design.Sort.empty()) {
    SQL += "\nORDER BY ";
    for (size_t I = 0; I < Design.Sort.size(); ++I)
      SQL += (I ? ", " : "") + QualifiedSQLName(Design.Sort[I].Field) +
             (Design.Sort[I].Descending ? " DESC" : "");
  }
  return SQL;
}

TQueryJoin JoinFromDictionary(const TDictionaryJoin& Row, std::string_view Table,
                              std::string_view Other) {
  TQueryJoin Join;
  Join.Table = Table;
  Join.Other = Other;
  // The row is turned when its first table is the one being joined; otherwise TableName1 is taken
  // as Other. Whether the row names this pair at all is not checked, so the caller must choose a
  // fitting row.
  const bool Turned = cairn::CompareTextNoCase(Row.TableName1, Table) == 0 &&
                      cairn::CompareTextNoCase(Row.TableName2, Other) == 0;
  const std::string Type = UpperCaseByLocale(Row.JoinType);
  Join.Type = Type.find("LEFT") != std::string::npos    ? jtLeftOuterJoin
              : Type.find("RIGHT") != std::string::npos ? jtRightOuterJoin
                                                        : jtInnerJoin;
  Join.OtherFields = Items(Turned ? Row.FieldNames2 : Row.FieldNames1);
  Join.Fields = Items(Turned ? Row.FieldNames1 : Row.FieldNames2);
  Join.Operators = Items(Row.Operators);
  // Swapping the sides must also swap the join type and operators. A row "Orders LEFT Customers"
  // with "<=", read to join Orders to Customers, becomes Customers RIGHT OUTER JOIN Orders with
  // ">=", which still keeps every order.
  if (Turned) {
    if (Join.Type != jtInnerJoin)
      Join.Type = Join.Type == jtLeftOuterJoin ? jtRightOuterJoin : jtLeftOuterJoin;
    for (std::string& Operator : Join.Operators) {
      const int At = IndexOf(OperatorNames, Operator);
      // Only the first six names are comparisons that can be turned. An empty or unknown operator
      // stays as it is: BuildQuerySQL reads the former as "=" and refuses the latter.
      if (At >= 0 && At <= qoGreaterOrEqual)
        Operator = QueryOperatorName(Reversed(TQueryOperator(At)));
    }
  }
  return Join;
}

std::vector<std::string> DictionaryJoinItems(std::string_view List) {
  return Items(List);
}

// Runs the checks from cheap to costly and answers with the first fault found. FieldsOf is called
// only once the lists are known to be well formed, at most once for each table.
std::string DictionaryJoinFault(
    const TDictionaryJoin& Row,
    const std::function<std::vector<std::string>(const std::string& Table)>& FieldsOf) {
  const std::string Pair = "The join of " + Row.TableName1 + " and " + Row.TableName2;
  if (TrimmedOfWhitespace(Row.TableName1).empty() || TrimmedOfWhitespace(Row.TableName2).empty())
    return "A join needs both its tables.";
  if (cairn::CompareTextNoCase(Row.TableName1, Row.TableName2) == 0)
    return "A join needs two different tables.";
  const std::vector<std::string> Fields1 = Items(Row.FieldNames1), Fields2 = Items(Row.FieldNames2);
  if (Fields1.empty() || Fields2.empty()) return Pair + " names no fields to join on.";
  if (Fields1.size() != Fields2.size())
    return Pair + " pairs " + std::to_string(Fields1.size()) + " fields of " + Row.TableName1 +
           " with " + std::to_string(Fields2.size()) + " of " + Row.TableName2 + ".";
  // Empty operators pass, as they stand for "=". Their number is not compared with that of the
  // fields.
  for (const std::string& Operator : Items(Row.Operators))
    if (!Operator.empty() && IndexOf(JoinOperators, Operator) < 0)
      return Pair + " has the operator \"" + Operator + "\", which is not one of =, <>, <, <=, >, >=.";
  for (const auto& [Table, Fields] : {std::pair(&Row.TableName1, &Fields1),
                                      std::pair(&Row.TableName2, &Fields2)}) {
    const std::vector<std::string> Known = FieldsOf(*Table);
    for (const std::string& Field : *Fields) {
      const bool Has = std::any_of(Known.begin(), Known.end(), [&](const std::string& Name) {
        return cairn::CompareTextNoCase(Name, Field) == 0;
      });
      // An empty item left by a stray separator ends up here too, and is shown as "" so that the
      // message stays readable.
      if (!Has)
        return Pair + " names the field " + (Field.empty() ? "\"\"" : Field) + ", which " + *Table +
               " does not have.";
    }
  }
  return {};
}

std::string QueryDesignJson(const TQueryDesign& Design) {
  QJsonObject Root;
  Root["tables"] = Texts(Design.Tables);
  QJsonArray Joins, Fields, Calcs, Criteria, Sort;
  for (const TQueryJoin& J : Design.Joins)
    Joins.append(QJsonObject{{"table", Q(J.Table)},
                             {"other", Q(J.Other)},
                             {"type", JoinTypeSQL(J.Type)},
                             {"otherFields", Texts(J.OtherFields)},
                             {"fields", Texts(J.Fields)},
                             {"operators", Texts(J.Operators)}});
  for (const TQueryField& F : Design.Fields) Fields.append(FieldJson(F));
  for (const TQueryCalc& C : Design.Calcs) {
    QJsonObject Object = FieldJson(C.Field);
    Object["function"] = CalcFunctionSQL(C.Function);
    Calcs.append(Object);
  }
  for (const TQueryCriterion& C : Design.Criteria) {
    QJsonObject Object = FieldJson(C.Field);
    Object["operator"] = QueryOperatorName(C.Operator);
    Object["value"] = Q(C.Value);
    // Value2 is stored only for BETWEEN. A second value left over from another operator is
    // dropped, so the design read back may differ from the one saved.
    if (C.Operator == qoBetween) Object["value2"] = Q(C.Value2);
    // Flags are written only when true; on reading, a missing one counts as false.
    if (C.Or) Object["or"] = true;
    Criteria.append(Object);
  }
  for (const TQuerySort& S : Design.Sort) {
    QJsonObject Object = FieldJson(S.Field);
    if (S.Descending) Object["descending"] = true;
    Sort.append(Object);
  }
  Root["joins"] = Joins;
  Root["fields"] = Fields;
  Root["calcs"] = Calcs;
  Root["criteria"] = Criteria;
  Root["sort"] = Sort;
  return QJsonDocument(Root).toJson(QJsonDocument::Compact).toStdString();
}

// Missing lists are read as empty, but a field without its table, or an unknown calculation or
// operator, raises an exception. Whether the joins and values make a valid query is left to
// BuildQuerySQL.
TQueryDesign QueryDesignFromJson(std::string_view Json) {
  QJsonParseError Error;
  const QJsonDocument Document =
      QJsonDocument::fromJson(QByteArray(Json.data(), qsizetype(Json.size())), &Error);
  if (Error.error != QJsonParseError::NoError || !Document.isObject())
    throw cairn::Exception("The query design cannot be read: " + Error.errorString().toStdString());
  const QJsonObject Root = Document.object();
  TQueryDesign Design;
  Design.Tables = TextsOf(Root["tables"]);
  for (const QJsonValue& Value : Root["joins"].toArray()) {
    const QJsonObject J = Value.toObject();
    TQueryJoin Join;
    Join.Table = E(J["table"]);
    Join.Other = E(J["other"]);
    const std::string Type = J["type"].toString().toStdString();
    // A join type other than the two outer ones, or none, is read as an inner join.
    Join.Type = Type == "LEFT OUTER"    ? jtLeftOuterJoin
                : Type == "RIGHT OUTER" ? jtRightOuterJoin
                                        : jtInnerJoin;
    Join.OtherFields = TextsOf(J["otherFields"]);
    Join.Fields = TextsOf(J["fields"]);
    Join.Operators = TextsOf(J["operators"]);
    Design.Joins.push_back(std::move(Join));
  }
  for (const QJsonValue& Value : Root["fields"].toArray())
    Design.Fields.push_back(QueryFieldOf(Value.toObject()));
  for (const QJsonValue& Value : Root["calcs"].toArray()) {
    TQueryCalc Calc;
    Calc.Field = QueryFieldOf(Value.toObject());
    const int Function = IndexOf(FunctionNames, Value["function"].toString().toStdString());
    if (Function < 0) throw cairn::Exception("The query design has an unknown calculation.");
    Calc.Function = TQueryCalcFunction(Function);
    Design.Calcs.push_back(Calc);
  }
  for (const QJsonValue& Value : Root["criteria"].toArray()) {
    TQueryCriterion C;
    C.Field = QueryFieldOf(Value.toObject());
    const int Operator = IndexOf(OperatorNames, Value["operator"].toString().toStdString());
    if (Operator < 0) throw cairn::Exception("The query design has an unknown search operator.");
    C.Operator = TQueryOperator(Operator);
    C.Value = E(Value["value"]);
    C.Value2 = E(Value["value2"]);
    C.Or = Value["or"].toBool();
    Design.Criteria.push_back(std::move(C));
  }
  for (const QJsonValue& Value : Root["sort"].toArray())
    Design.Sort.push_back({QueryFieldOf(Value.toObject()), Value["descending"].toBool()});
  return Design;
}

}  // namespace bv
