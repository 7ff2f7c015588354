#pragma once
// The invoice generation's writer over the invoice editor: each invoice of a run is a new invoice
// of the editor (its number, defaults, customer terms and taxes), given the run's header fields
// and lines, checked by the editor's save rules and saved (inside the run's transaction). An
// invoice the rules refuse is dropped and its refusal's text handed back.

#include <memory>
#include <optional>
#include <string>

#include "billing/invoice_generation.h"

namespace bv {

class TDataModule1;
class TInvoiceEditor;

class TEditorInvoiceWriter : public TInvoiceWriter {
 public:
  explicit TEditorInvoiceWriter(TDataModule1& Core);
  ~TEditorInvoiceWriter() override;
  std::optional<std::string> Write(const TGeneratedInvoice& Invoice) override;

 private:
  std::unique_ptr<TInvoiceEditor> FEditor;
};

}  // namespace bv
