#pragma once
// Posting the unposted payments: each payment becomes posted, each of its allocation rows adds
// its payment, discount and write-off to the invoice it names (whose Owing is computed again
// from them), and the customer's balance in CBalance falls by everything the rows settled (a
// customer without a balance row gets one, negative). A reversing payment (negative amounts)
// raises the invoice and the balance again.
//
// The run takes the payments whose customer exists and holds the whole-table locks of ARPmt and
// CBalance for its length (a lock held elsewhere asks Retry or Cancel, without limit; Cancel
// ends the run before anything is touched). Under the locks every payment is read again, with
// its rows, and written with its invoices and its balance in one transaction: a failure part-way
// leaves no half-applied payment, the payments before it staying posted. A payment posted
// meanwhile by another workstation is passed over.
//
//   TPaymentPosting Posting(Core);
//   Label = std::to_string(Posting.Count()) + " payment(s) to be posted";
//   Posting.Post([](int32_t Done, int32_t Total) { ... });
//
// Thread contract: the user-interface thread only, as every dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cairn {
class TCairnTable;
}

namespace bv {

class TDataModule1;

inline constexpr std::string_view PaymentsToPostSuffix = " payment(s) to be posted";
inline constexpr std::string_view ConflictingPaymentFormText =
    "A conflicting program is running...\rPlease close 'AR Payment' form";

// Count + " payment(s) to be posted".
std::string PaymentsToPostText(int32_t Count);

class TPaymentPosting {
 public:
  // Counts the unposted payments of existing customers (kept: Count()).
  explicit TPaymentPosting(TDataModule1& Core);
  ~TPaymentPosting();
  TPaymentPosting(const TPaymentPosting&) = delete;
  TPaymentPosting& operator=(const TPaymentPosting&) = delete;

  int32_t Count() const { return FCount; }
  // Whether the last run took both locks (the dialog's result is OK only then).
  bool Locked() const { return FLocked; }

  // Posts them. False, touching nothing, when the count was 0; raises the lock error when the
  // user cancels a lock, or the error that stopped the run. Progress runs after each payment.
  bool Post(const std::function<void(int32_t Done, int32_t Total)>& Progress = {});

 private:
  void PostPayment(int32_t PaymentID, int32_t CustomerID);
  TDataModule1& FCore;
  int32_t FCount = 0;
  bool FLocked = false;
  std::unique_ptr<cairn::TCairnTable> tblARPmt, tblARInv, tblARInvPmt, tblCBalance;
};

}  // namespace bv
