// The tables of the end-user report designer: folders and report items of the report explorer
// (the layout in rbItem.Template) and the data dictionary's table and field aliases and joins.
#include "app/schema.h"

namespace bv {

// The third of the four lists that CoreSchemaTables appends to its own. The statements declare no
// foreign keys, so removing a folder does not by itself remove the items or subfolders that carry
// its id.
const std::vector<TSchemaTable>& ReportDesignerSchemaTables() {
  // An rbField row is keyed by table and field together, so two tables may each have a field of
  // the same name. An rbJoin row is keyed by its ordered pair of tables: (A, B) and (B, A) count
  // as two different joins. The second index holds the pair reversed, so joins can also be found
  // from TableName2.
  static const std::vector<TSchemaTable> Tables = {
      {"rbFolder",
       {"CREATE TABLE \"rbFolder\" (\"FolderId\" AUTOINC, \"Name\" VARCHAR(60), \"ParentId\" "
        "INTEGER, PRIMARY KEY (\"FolderId\") COMPRESS FULL)",
        "CREATE NOCASE INDEX \"ixParentId\" ON \"rbFolder\" (\"ParentId\") COMPRESS FULL"}},
      {"rbItem",
       {"CREATE TABLE \"rbItem\" (\"ItemId\" AUTOINC, \"FolderId\" INTEGER, \"Name\" VARCHAR(60), "
        "\"Size\" INTEGER, \"ItemType\" INTEGER, \"Modified\" TIMESTAMP, \"Deleted\" TIMESTAMP, "
        "\"Template\" BLOB, PRIMARY KEY (\"ItemId\") COMPRESS FULL)",
        "CREATE NOCASE INDEX \"ixFolderIdItemTypeName\" ON \"rbItem\" (\"FolderId\", "
        "\"ItemType\", \"Name\") COMPRESS FULL"}},
      {"rbTable",
       {"CREATE TABLE \"rbTable\" (\"TableName\" VARCHAR(60), \"TableAlias\" VARCHAR(60), "
        "PRIMARY KEY (\"TableName\") COMPRESS FULL)"}},
      {"rbField",
       {"CREATE TABLE \"rbField\" (\"TableName\" VARCHAR(60), \"FieldName\" VARCHAR(60), "
        "\"FieldAlias\" VARCHAR(60), \"Selectable\" VARCHAR(1), \"Searchable\" VARCHAR(1), "
        "\"Sortable\" VARCHAR(1), \"DataType\" VARCHAR(60), \"AutoSearch\" VARCHAR(1), "
        "\"Mandatory\" VARCHAR(1), PRIMARY KEY (\"TableName\", \"FieldName\") COMPRESS FULL)"}},
      {"rbJoin",
       {"CREATE TABLE \"rbJoin\" (\"TableName1\" VARCHAR(60), \"TableName2\" VARCHAR(60), "
        "\"JoinType\" VARCHAR(20), \"FieldNames1\" VARCHAR(25), \"FieldNames2\" VARCHAR(25), "
        "\"Operators\" VARCHAR(60), PRIMARY KEY (\"TableName1\", \"TableName2\") COMPRESS FULL)",
        "CREATE UNIQUE NOCASE INDEX \"ix_TableName2TableName1\" ON \"rbJoin\" (\"TableName2\", "
        "\"TableName1\") COMPRESS FULL"}},
  };
  // Callers share this one vector, so they should copy entries they want to alter, as
  // CoreSchemaTables does.
  return Tables;
}

}  // namespace bv
